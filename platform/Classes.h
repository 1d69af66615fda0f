// Streams and the string list.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// A read-only view of bytes that stay where they are (a resource of the
// loaded module, a test buffer): nothing is copied.
class TCustomMemoryStream {
public:
  TCustomMemoryStream() = default;
  TCustomMemoryStream(const void* data, size_t size)
      : FData(static_cast<const unsigned char*>(data)), FSize(size) {}
  virtual ~TCustomMemoryStream() = default;
  TCustomMemoryStream(const TCustomMemoryStream&) = delete;
  TCustomMemoryStream& operator=(const TCustomMemoryStream&) = delete;

  const unsigned char* Memory() const { return FData; }
  size_t Size() const { return FSize; }
  size_t Position() const { return FPosition; }
  void SetPosition(size_t p) { FPosition = p > FSize ? FSize : p; }
  // Copies up to count bytes from the current position; returns how many.
  size_t Read(void* buffer, size_t count);

protected:
  void SetPointer(const void* data, size_t size) {
    FData = static_cast<const unsigned char*>(data);
    FSize = size;
    FPosition = 0;
  }

private:
  const unsigned char* FData = nullptr;
  size_t FSize = 0;
  size_t FPosition = 0;
};

class TStringList {
public:
  int Count() const { return static_cast<int>(FItems.size()); }
  // A position outside the list raises ERangeError, in the installer and in
  // the native tests alike, rather than whatever the standard library's own
  // check would throw there.
  const std::string& operator[](int i) const { return FItems[Position(i)]; }
  const std::string& Strings(int i) const { return (*this)[i]; }
  void Add(const std::string& s) { FItems.push_back(s); }
  void Clear() { FItems.clear(); }
  void Delete(int i) { FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(Position(i))); }
  void AddStrings(const TStringList& other) { FItems.insert(FItems.end(), other.FItems.begin(), other.FItems.end()); }
  // Splits text into lines: CR, LF and CR LF each end a line, a line end at
  // the very end adds no empty line, and the text ends at its first NUL.
  void SetText(const char* text, size_t size);
  void LoadFromStream(TCustomMemoryStream& stream);

private:
  // i as the position of an existing line.
  size_t Position(int i) const;
  std::vector<std::string> FItems;
};
