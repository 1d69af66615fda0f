// UTF-8 <-> UTF-16 at the Windows boundary of the packer.
#pragma once
#include <string>

namespace pack {

std::wstring Widen(const std::string& utf8);
std::string Narrow(const std::wstring& wide);

}  // namespace pack
