#include "physics/module/support/module_symbols.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>

namespace physics_test {
namespace {

// Module files do not change while the tests run: each is read once.
const std::vector<char>& ReadFile(const char* path) {
    static std::mutex mutex;
    static std::map<std::string, std::vector<char>> files;
    std::lock_guard lock(mutex);
    auto [entry, added] = files.try_emplace(path);
    if (added) {
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        // The stream was opened at its end, so tellg gives the size. A file that cannot be opened
        // is cached as empty, and the walker then finds no symbols in it.
        entry->second.resize(in ? static_cast<size_t>(in.tellg()) : 0);
        in.seekg(0);
        in.read(entry->second.data(), static_cast<std::streamsize>(entry->second.size()));
    }
    return entry->second;
}

// Calls visit with every defined symbol of the sections of type section_type
// and its name; stops when visit returns false.
void ForEachSymbol(const std::vector<char>& file, Elf64_Word section_type,
                   const std::function<bool(const Elf64_Sym&, const char*)>& visit) {
    if (file.size() < sizeof(Elf64_Ehdr)) return;
    const auto* header = reinterpret_cast<const Elf64_Ehdr*>(file.data());
    if (std::memcmp(header->e_ident, ELFMAG, SELFMAG) != 0 ||
        header->e_ident[EI_CLASS] != ELFCLASS64)
        return;
    if (header->e_shoff + header->e_shnum * sizeof(Elf64_Shdr) > file.size()) return;
    const auto* sections = reinterpret_cast<const Elf64_Shdr*>(file.data() + header->e_shoff);
    for (unsigned i = 0; i < header->e_shnum; ++i) {
        if (sections[i].sh_type != section_type || sections[i].sh_link >= header->e_shnum) continue;
        const Elf64_Shdr& strings = sections[sections[i].sh_link];
        const auto* symbols =
            reinterpret_cast<const Elf64_Sym*>(file.data() + sections[i].sh_offset);
        const size_t count = sections[i].sh_size / sizeof(Elf64_Sym);
        for (size_t s = 0; s < count; ++s) {
            if (symbols[s].st_name >= strings.sh_size || symbols[s].st_shndx == SHN_UNDEF) continue;
            if (!visit(symbols[s], file.data() + strings.sh_offset + symbols[s].st_name)) return;
        }
    }
}

}  // namespace

void* FindModuleSymbol(void* handle, const char* name) {
    link_map* map = nullptr;
    if (!handle || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || !map) return nullptr;
    Elf64_Addr value = 0;
    ForEachSymbol(ReadFile(map->l_name), SHT_SYMTAB,
                  [&](const Elf64_Sym& symbol, const char* symbol_name) {
                      if (std::strcmp(symbol_name, name) != 0) return true;
                      value = symbol.st_value;
                      return false;
                  });
    return value ? reinterpret_cast<void*>(map->l_addr + value) : nullptr;
}

std::vector<std::string> ExportedSymbols(const char* path) {
    std::vector<std::string> names;
    ForEachSymbol(ReadFile(path), SHT_DYNSYM, [&](const Elf64_Sym& symbol, const char* name) {
        const unsigned binding = ELF64_ST_BIND(symbol.st_info);
        if ((binding == STB_GLOBAL || binding == STB_WEAK) &&
            ELF64_ST_VISIBILITY(symbol.st_other) == STV_DEFAULT)
            names.push_back(name);
        return true;
    });
    return names;
}

}  // namespace physics_test
