// The script reader: single values under "*" keys and sections under "%" keys,
// looked up over the script's lines as stored.
#pragma once
#include <string>

#include "platform/Classes.h"

class TTinyCnf {
public:
  // Keeps its own copy of the lines; the caller keeps ownership of `lines`.
  explicit TTinyCnf(const TStringList& lines);

  // True when a line equal to the key (case ignored) exists; value is the next
  // line trimmed and unescaped, or empty when the key line is the last one.
  // value is written only on true.
  bool GetValue(std::string key, std::string& value) const;
  // True when the section's key line exists; list is then cleared and filled
  // with the lines up to "%%" or the end, trimmed and unescaped. list is
  // changed only on true.
  bool GetList(std::string key, TStringList& list) const;

  static std::string Unescape(const std::string& text);

private:
  int FindLine(const std::string& key) const;
  int FindListEnd(int start) const;
  // Trimmed and lacking its sign: no line of the script can match it.
  static bool Usable(const std::string& key, char sign) { return !key.empty() && key[0] == sign; }

  TStringList FLines;
};
