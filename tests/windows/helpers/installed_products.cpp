// Prints what Windows knows of the installed versions of a product, for the
// installer's tests: one JSON array with an object per product that has the
// upgrade code, as Windows Installer reports it (what Installed apps shows)
// and as its uninstall entry in the registry holds it.
//
//   installed_products {upgrade code}
//
// Exits 0 after printing (an empty array when nothing is installed), 1 when
// Windows Installer cannot be asked.
#include <windows.h>
#include <msi.h>
#include <shellapi.h>

#include <cstdio>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/win32/wide.h"

namespace {

using corvel::platform::to_utf8;
using corvel::platform::to_wide;

// msi.dll is taken at run time, so that the helpers share one link line.
struct Installer {
  decltype(&MsiEnumRelatedProductsW) enum_related = nullptr;
  decltype(&MsiGetProductInfoW) product_info = nullptr;
};

std::optional<Installer> load_installer() {
  HMODULE msi = LoadLibraryW(L"msi.dll");
  if (!msi) return std::nullopt;
  Installer installer;
  installer.enum_related = reinterpret_cast<decltype(&MsiEnumRelatedProductsW)>(
      reinterpret_cast<void*>(GetProcAddress(msi, "MsiEnumRelatedProductsW")));
  installer.product_info = reinterpret_cast<decltype(&MsiGetProductInfoW)>(
      reinterpret_cast<void*>(GetProcAddress(msi, "MsiGetProductInfoW")));
  if (!installer.enum_related || !installer.product_info) return std::nullopt;
  return installer;
}

nlohmann::json product_property(const Installer& installer, const std::wstring& product,
                                const wchar_t* name) {
  std::wstring value(1024, L'\0');
  DWORD size = static_cast<DWORD>(value.size());
  if (installer.product_info(product.c_str(), name, value.data(), &size) != ERROR_SUCCESS)
    return nullptr;
  value.resize(size);
  return to_utf8(value);
}

nlohmann::json registry_text(HKEY key, const wchar_t* name) {
  std::wstring value(4096, L'\0');
  DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                   value.data(), &bytes) != ERROR_SUCCESS)
    return nullptr;
  value.resize(bytes / sizeof(wchar_t));
  while (!value.empty() && value.back() == L'\0') value.pop_back();
  return to_utf8(value);
}

// The product's entry under ...\CurrentVersion\Uninstall, in whichever hive
// holds it: the user's for a per-user install on Windows; Wine writes every
// product's entry to the machine's.
nlohmann::json uninstall_entry(const std::wstring& product) {
  const std::wstring path = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + product;
  const std::pair<HKEY, const char*> hives[] = {{HKEY_CURRENT_USER, "HKEY_CURRENT_USER"},
                                                {HKEY_LOCAL_MACHINE, "HKEY_LOCAL_MACHINE"}};
  for (auto [hive, hive_name] : hives) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(hive, path.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS)
      continue;
    nlohmann::json entry = {{"key", std::string(hive_name) + "\\" + to_utf8(path)}};
    for (const wchar_t* name :
         {L"DisplayName", L"DisplayVersion", L"Publisher", L"UninstallString"})
      entry[to_utf8(name)] = registry_text(key, name);
    RegCloseKey(key);
    return entry;
  }
  return nullptr;
}

}  // namespace

int main() {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (!argv || argc != 2) {
    std::fprintf(stderr, "usage: installed_products {upgrade code}\n");
    return 2;
  }
  auto installer = load_installer();
  if (!installer) {
    std::fprintf(stderr, "msi.dll cannot be loaded\n");
    return 1;
  }
  nlohmann::json products = nlohmann::json::array();
  wchar_t code[39] = {};
  for (DWORD i = 0; installer->enum_related(argv[1], 0, i, code) == ERROR_SUCCESS; ++i) {
    std::wstring product = code;
    products.push_back(
        {{"product_code", to_utf8(product)},
         {"name", product_property(*installer, product, INSTALLPROPERTY_INSTALLEDPRODUCTNAME)},
         {"version", product_property(*installer, product, INSTALLPROPERTY_VERSIONSTRING)},
         {"publisher", product_property(*installer, product, INSTALLPROPERTY_PUBLISHER)},
         {"icon", product_property(*installer, product, INSTALLPROPERTY_PRODUCTICON)},
         {"uninstall_entry", uninstall_entry(product)}});
  }
  std::printf("%s\n", products.dump().c_str());
  return 0;
}
