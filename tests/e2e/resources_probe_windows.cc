// Reads a program's resources through the Windows calls that Explorer and
// installers use, for windows_resources_test.py:
//   windows_resources_probe PROGRAM.exe
// prints the version resource's fixed version ("Fixed=1.20.0.0"), each of
// its US English strings ("FileVersion=1.20"), then "Manifest:" and the
// bytes of the application manifest that the loader takes (resource 1 of
// type RT_MANIFEST). Exit status 1 when a part is missing.
#include <windows.h>
// After windows.h: CommandLineToArgvW.
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

std::string Narrow(const wchar_t* text) {
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size > 0 ? size : 1), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), size, nullptr, nullptr);
  narrow.resize(narrow.size() - 1);
  return narrow;
}

int PrintVersion(const wchar_t* program) {
  DWORD handle = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(program, &handle);
  if (size == 0) {
    std::printf("no version resource (error %u)\n", static_cast<unsigned>(::GetLastError()));
    return 1;
  }
  std::vector<unsigned char> block(size);
  if (!::GetFileVersionInfoW(program, 0, size, block.data())) return 1;
  void* value = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), L"\\", &value, &length) ||
      length < sizeof(VS_FIXEDFILEINFO)) {
    std::printf("no fixed version\n");
    return 1;
  }
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  const auto print = [](const char* name, DWORD high, DWORD low) {
    std::printf("%s=%u.%u.%u.%u\n", name, static_cast<unsigned>(HIWORD(high)),
                static_cast<unsigned>(LOWORD(high)), static_cast<unsigned>(HIWORD(low)),
                static_cast<unsigned>(LOWORD(low)));
  };
  print("Fixed", fixed->dwFileVersionMS, fixed->dwFileVersionLS);
  print("FixedProduct", fixed->dwProductVersionMS, fixed->dwProductVersionLS);
  std::printf("FileType=%u\n", static_cast<unsigned>(fixed->dwFileType));
  for (const wchar_t* name :
       {L"CompanyName", L"FileDescription", L"FileVersion", L"InternalName", L"LegalCopyright",
        L"OriginalFilename", L"ProductName", L"ProductVersion"}) {
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    if (::VerQueryValueW(block.data(), path.c_str(), &value, &length) && length > 0) {
      std::printf("%s=%s\n", Narrow(name).c_str(), Narrow(static_cast<wchar_t*>(value)).c_str());
    }
  }
  return 0;
}

int PrintManifest(const wchar_t* program) {
  HMODULE module = ::LoadLibraryExW(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (module == nullptr) return 1;
  int status = 1;
  if (HRSRC found = ::FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24))) {
    const DWORD size = ::SizeofResource(module, found);
    if (HGLOBAL loaded = ::LoadResource(module, found)) {
      std::printf("Manifest:\n");
      std::fwrite(::LockResource(loaded), 1, size, stdout);
      status = 0;
    }
  } else {
    std::printf("no manifest\n");
  }
  ::FreeLibrary(module);
  return status;
}

}  // namespace

int main() {
  // The manifest's bytes as they are, "\n" for every line end.
  _setmode(_fileno(stdout), _O_BINARY);
  int count = 0;
  wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (arguments == nullptr || count != 2) {
    std::fprintf(stderr, "usage: windows_resources_probe PROGRAM.exe\n");
    return 2;
  }
  const int version = PrintVersion(arguments[1]);
  const int manifest = PrintManifest(arguments[1]);
  ::LocalFree(arguments);
  return version != 0 || manifest != 0 ? 1 : 0;
}
