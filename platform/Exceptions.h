// The exception family of the platform layer. Messages are code page 932 texts
// because they are shown to the user as they stand.
//
// A failure the system reported keeps the system's error code: the exception
// carries it (ErrorCode) and its message names what failed and the code, so
// that the text of an error box is enough to tell a missing folder from a
// denied one. Codes are numbered as Windows numbers them, on the simulated
// machine as well, so tests of both worlds compare the same values.
#pragma once
#include <cstdint>
#include <string>

// The system error codes the platform layer raises or tests look for.
constexpr uint32_t errorInvalidFunction = 1;
constexpr uint32_t errorFileNotFound = 2;
constexpr uint32_t errorPathNotFound = 3;
constexpr uint32_t errorAccessDenied = 5;
constexpr uint32_t errorCrc = 23;  // data that does not come to its checksum
constexpr uint32_t errorGenFailure = 31;  // a failure the system gave no code for
constexpr uint32_t errorSharingViolation = 32;
constexpr uint32_t errorNotSupported = 50;
constexpr uint32_t errorFileExists = 80;
constexpr uint32_t errorDiskFull = 112;
constexpr uint32_t errorInvalidName = 123;
constexpr uint32_t errorDirNotEmpty = 145;
constexpr uint32_t errorFilenameTooLong = 206;  // a path beyond MAX_PATH
constexpr uint32_t errorDirectory = 267;         // not a folder where one was asked for
constexpr uint32_t errorCantResolveFilename = 1921;  // links that lead round in a circle
constexpr uint32_t errorAlreadyExists = 183;
// What a server answers for access rights it cannot give a file.
constexpr uint32_t errorInvalidAcl = 1336;
constexpr uint32_t errorInvalidOwner = 1307;
constexpr uint32_t errorInvalidSecurityDescriptor = 1338;
constexpr uint32_t errorReparsePoint = 4395;  // a link where a real file or folder was asked for

class Exception {
public:
  explicit Exception(std::string message, uint32_t errorCode = 0)
      : FMessage(std::move(message)), FErrorCode(errorCode) {}
  virtual ~Exception() = default;
  const std::string& Message() const { return FMessage; }
  // The system's code for the failure; 0 when the fault is not one the
  // system reported.
  uint32_t ErrorCode() const { return FErrorCode; }

private:
  std::string FMessage;
  uint32_t FErrorCode;
};

#define PELKOR_EXCEPTION(Name, Base)              \
  class Name : public Base {                      \
  public:                                         \
    using Base::Base;                             \
  }

PELKOR_EXCEPTION(EResNotFound, Exception);
PELKOR_EXCEPTION(ERangeError, Exception);
PELKOR_EXCEPTION(ERegistryException, Exception);
PELKOR_EXCEPTION(EInvalidGraphic, Exception);
PELKOR_EXCEPTION(EStreamError, Exception);

#undef PELKOR_EXCEPTION

// A file could not be created or opened for writing.
class EFCreateError : public EStreamError {
public:
  EFCreateError(const std::string& path, uint32_t errorCode);
};

// Writing to a file, or flushing it to disk, failed.
class EWriteError : public EStreamError {
public:
  EWriteError(const std::string& path, uint32_t errorCode);
};

// A call to the system failed; operation says what was asked, in the user's
// words ("ウィンドウの作成").
class EOSError : public Exception {
public:
  EOSError(const std::string& operation, uint32_t errorCode);
};

// text followed by the code in the form the error messages show it; text
// alone for code 0.
std::string WithErrorCode(const std::string& text, uint32_t errorCode);
