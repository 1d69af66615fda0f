// The exception family of the platform layer. Messages are code page 932 texts
// because they are shown to the user as they stand.
#pragma once
#include <string>

class Exception {
public:
  explicit Exception(std::string message) : FMessage(std::move(message)) {}
  virtual ~Exception() = default;
  const std::string& Message() const { return FMessage; }

private:
  std::string FMessage;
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
PELKOR_EXCEPTION(EFCreateError, EStreamError);
PELKOR_EXCEPTION(EWriteError, EStreamError);
PELKOR_EXCEPTION(EOSError, Exception);

#undef PELKOR_EXCEPTION
