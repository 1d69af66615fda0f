/*
 * Builds the messages of the platform's exceptions, each naming what failed and, when the system
 * gave one, its error code.
 */
#include "platform/Exceptions.h"

#include "platform/SysUtils.h"

std::string WithErrorCode(const std::string& text, uint32_t errorCode) {
  // Code 0 means the system reported no failure, so no code is appended.
  if (errorCode == 0) return text;
  return text + "（エラー コード " + IntToStr(errorCode) + "）";
}

EFCreateError::EFCreateError(const std::string& path, uint32_t errorCode)
    : EStreamError(WithErrorCode("ファイル " + path + " を作成できません", errorCode), errorCode) {}

EWriteError::EWriteError(const std::string& path, uint32_t errorCode)
    : EStreamError(WithErrorCode("ファイル " + path + " に書き込めません", errorCode), errorCode) {}

EOSError::EOSError(const std::string& operation, uint32_t errorCode)
    : Exception(WithErrorCode(operation + "に失敗しました", errorCode), errorCode) {}
