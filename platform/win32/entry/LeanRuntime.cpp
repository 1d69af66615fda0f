// The C++ runtime's error paths and std::string, made small for the shipped installer.
//
// libstdc++ reports a misused string or container through these functions;
// its own versions build std::logic_error objects on a second string
// implementation and print demangled type names on terminate, which together
// are about a third of the installer. Ours raise the platform's range error
// (the error a bad index raises in the rest of the program) and end a
// terminating program without printing. Linked into the installer only.
//
// The error box shows these messages as they stand, so they are in the
// user's language; which standard check failed matters to no user.
#include <cstdlib>
#include <new>
#include <string>

#include "platform/Exceptions.h"

namespace __gnu_cxx {
void __verbose_terminate_handler() { std::abort(); }
}  // namespace __gnu_cxx

namespace {
[[noreturn]] void RaiseRangeError(const char* message) { throw ERangeError(message); }
}  // namespace

namespace std {
void __throw_bad_alloc() { throw std::bad_alloc(); }
void __throw_bad_array_new_length() { throw std::bad_alloc(); }
void __throw_length_error(const char*) { RaiseRangeError("データが長すぎます"); }
void __throw_logic_error(const char*) { RaiseRangeError("内部エラーが発生しました"); }
void __throw_out_of_range(const char*) { RaiseRangeError("インデックスが範囲外です"); }
void __throw_out_of_range_fmt(const char*, ...) { RaiseRangeError("インデックスが範囲外です"); }
void __throw_invalid_argument(const char*) { RaiseRangeError("引数が正しくありません"); }
void __throw_bad_function_call() { RaiseRangeError("空の関数が呼び出されました"); }
}  // namespace std

// std::string's members, instantiated here rather than taken from libstdc++.
// Its headers declare them extern for C++17, so every call went to the
// library's string-inst.o; the linker keeps each of a PE image's .eh_frame
// sections as a root, and those sections refer to every member of that
// object, so all ~200 members came along with their unwind tables (32 KB of
// the i686 installer) however few the installer calls. Defined in our own
// whole-program-optimised code, the members nothing calls are dropped, and
// string-inst.o is no longer linked at all.
template class std::basic_string<char>;
