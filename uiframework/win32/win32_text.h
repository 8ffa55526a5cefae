// UTF-8 (the framework's text) to and from UTF-16 (the Win32 API's).
#pragma once

#include <windows.h>

#include <string>

namespace DuiLib {

std::wstring Utf8ToWide(const std::string& text);
std::string WideToUtf8(const std::wstring& text);

}  // namespace DuiLib
