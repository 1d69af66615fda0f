// Read-only access to the registry, one open key at a time.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

// The predefined root keys, numbered as the system numbers their handles.
enum class TRootKey : uint32_t {
  ClassesRoot = 0x80000000u,
  CurrentUser = 0x80000001u,
  LocalMachine = 0x80000002u,
  Users = 0x80000003u,
  CurrentConfig = 0x80000005u,
  DynData = 0x80000006u,
};

class TRegistry {
public:
  // The root starts as the current user's and no key is open.
  TRegistry();
  // Closes the open key.
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  TRootKey RootKey() const { return FRootKey; }
  // Closes the open key: later names are taken from the new root.
  void SetRootKey(TRootKey root);

  // Opens name for reading, below the open key or, with none open, below the
  // root. On success it replaces the open key; on failure the open key stays.
  bool OpenKeyReadOnly(const std::string& name);
  bool HasOpenKey() const { return FKey != nullptr; }

  // A text value of the open key as stored (environment references left as
  // they are), cut at its first NUL. Empty text when the value does not exist
  // or no key is open. A value that is not text raises ERegistryException.
  std::string ReadString(const std::string& name);

  // The backend's owner of one open key.
  struct TOpenKey;

private:
  TRootKey FRootKey = TRootKey::CurrentUser;
  std::unique_ptr<TOpenKey> FKey;
};
