#include <cstddef>

#include "platform/RuntimeServices.h"
#include "runtime/MemoryManager.h"

namespace {

// Shown as it stands, in code page 932; the line breaks are single line feeds.
const char kOutOfMemoryText[] =
    "◆◆メモリ不足エラーを検出しました◆◆\n\n"
    "空きメモリが不足しています。\n\n"
    "常駐しているソフトをできるだけ終了させてから「再試行」を押してください。\n\n"
    "キャンセルを押すと、ゲームシステムを終了させます。";

// Appends the decimal digits of value at out; returns the end. The heap has
// just failed, so the caption is built in place rather than through a
// formatting routine that might want memory of its own.
char* AppendUnsigned(char* out, std::size_t value) {
  char digits[24];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (count > 0) *out++ = digits[--count];
  return out;
}

char* AppendText(char* out, const char* text) {
  while (*text != '\0') *out++ = *text++;
  return out;
}

}  // namespace

bool OutOfMemoryPrompt(std::size_t grossSize) {
  // "Memory Bad Alloc (size=" + at most 20 digits + ")" fits with room to spare.
  char caption[64];
  char* end = AppendText(caption, "Memory Bad Alloc (size=");
  end = AppendUnsigned(end, grossSize);
  end = AppendText(end, ")");
  *end = '\0';
  return rts::AskRetryCancel(kOutOfMemoryText, caption);
}
