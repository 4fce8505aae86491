// The plug-in file as a host process loads it: built for this build's ABI, one export, and
// nothing needed of the machine but libc and the loader. A host brings its own C++ runtime, so
// the plug-in carries libstdc++, libgcc and utf8proc inside and must not ask for any of them.
// Read from the file itself, for ELF32 and ELF64 alike.
#include <dlfcn.h>
#include <elf.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "tests/plugin/support.h"

namespace {

struct DynamicSymbol {
    std::string name;
    std::string version;  // the version it needs or defines, or empty
    bool defined = false;
    bool weak = false;
};

// What the dynamic loader reads of a shared library.
struct DynamicView {
    bool read = false;
    unsigned char elf_class = ELFCLASSNONE;
    uint16_t machine = EM_NONE;
    std::vector<std::string> needed;         // DT_NEEDED, in order
    std::vector<DynamicSymbol> symbols;      // .dynsym without its null entry
    std::vector<std::string> version_needs;  // "file version" for every version needed
};

// A T at `offset` of the file, false when it does not fit.
template <typename T>
bool at(const std::vector<char> &file, uint64_t offset, T *out) {
    if (offset > file.size() || file.size() - offset < sizeof(T)) return false;
    std::memcpy(out, file.data() + offset, sizeof(T));
    return true;
}

std::string text_at(const std::vector<char> &file, uint64_t table, uint64_t size, uint64_t index) {
    if (index >= size || table > file.size() || file.size() - table < size) return "";
    const char *start = file.data() + table + index;
    return std::string(start, strnlen(start, size - index));
}

template <typename Ehdr, typename Shdr, typename Sym, typename Dyn>
void read_dynamic(const std::vector<char> &file, DynamicView *view) {
    Ehdr header;
    if (!at(file, 0, &header)) return;
    view->machine = header.e_machine;
    std::vector<Shdr> sections(header.e_shnum);
    for (size_t i = 0; i < sections.size(); ++i)
        if (!at(file, header.e_shoff + i * sizeof(Shdr), &sections[i])) return;
    auto strings_of = [&](const Shdr &section, uint64_t *table, uint64_t *size) {
        if (section.sh_link >= sections.size()) return false;
        *table = sections[section.sh_link].sh_offset;
        *size = sections[section.sh_link].sh_size;
        return true;
    };

    // Version indexes name the entries of the version needs and definitions.
    std::vector<std::string> version_names(2);
    for (const Shdr &section : sections) {
        uint64_t table, size;
        if (section.sh_type == SHT_GNU_verneed && strings_of(section, &table, &size)) {
            uint64_t need = section.sh_offset;
            for (uint64_t n = 0; n < section.sh_info; ++n) {
                Elf32_Verneed entry;  // the same layout in ELF64
                if (!at(file, need, &entry)) return;
                const std::string library = text_at(file, table, size, entry.vn_file);
                uint64_t aux = need + entry.vn_aux;
                for (uint16_t a = 0; a < entry.vn_cnt; ++a) {
                    Elf32_Vernaux version;
                    if (!at(file, aux, &version)) return;
                    const std::string name = text_at(file, table, size, version.vna_name);
                    view->version_needs.push_back(library + " " + name);
                    const uint16_t index = version.vna_other & 0x7FFF;
                    if (index >= version_names.size()) version_names.resize(index + 1);
                    version_names[index] = name;
                    aux += version.vna_next;
                }
                need += entry.vn_next;
            }
        } else if (section.sh_type == SHT_GNU_verdef && strings_of(section, &table, &size)) {
            uint64_t def = section.sh_offset;
            for (uint64_t d = 0; d < section.sh_info; ++d) {
                Elf32_Verdef entry;
                Elf32_Verdaux name;
                if (!at(file, def, &entry) || !at(file, def + entry.vd_aux, &name)) return;
                if (entry.vd_ndx >= version_names.size()) version_names.resize(entry.vd_ndx + 1);
                version_names[entry.vd_ndx] = text_at(file, table, size, name.vda_name);
                def += entry.vd_next;
            }
        }
    }

    for (const Shdr &section : sections) {
        uint64_t table, size;
        if (section.sh_type == SHT_DYNAMIC && strings_of(section, &table, &size)) {
            for (uint64_t offset = 0; offset + sizeof(Dyn) <= section.sh_size; offset += sizeof(Dyn)) {
                Dyn entry;
                if (!at(file, section.sh_offset + offset, &entry)) return;
                if (entry.d_tag == DT_NULL) break;
                if (entry.d_tag == DT_NEEDED)
                    view->needed.push_back(text_at(file, table, size, entry.d_un.d_val));
            }
        } else if (section.sh_type == SHT_DYNSYM && strings_of(section, &table, &size)) {
            const Shdr *versions = nullptr;
            for (const Shdr &other : sections)
                if (other.sh_type == SHT_GNU_versym) versions = &other;
            for (uint64_t i = 1; (i + 1) * sizeof(Sym) <= section.sh_size; ++i) {
                Sym symbol;
                if (!at(file, section.sh_offset + i * sizeof(Sym), &symbol)) return;
                DynamicSymbol out;
                out.name = text_at(file, table, size, symbol.st_name);
                out.defined = symbol.st_shndx != SHN_UNDEF;
                out.weak = (symbol.st_info >> 4) == STB_WEAK;
                uint16_t index = 0;
                if (versions && at(file, versions->sh_offset + i * sizeof(uint16_t), &index)) {
                    index &= 0x7FFF;
                    // 0 and 1 are "local" and "global": no version of its own.
                    if (index > 1 && index < version_names.size()) out.version = version_names[index];
                }
                view->symbols.push_back(out);
            }
        }
    }
    view->read = true;
}

DynamicView dynamic_view(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    DynamicView view;
    if (file.size() < EI_NIDENT || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0) return view;
    view.elf_class = static_cast<unsigned char>(file[EI_CLASS]);
    if (view.elf_class == ELFCLASS32) read_dynamic<Elf32_Ehdr, Elf32_Shdr, Elf32_Sym, Elf32_Dyn>(file, &view);
    if (view.elf_class == ELFCLASS64) read_dynamic<Elf64_Ehdr, Elf64_Shdr, Elf64_Sym, Elf64_Dyn>(file, &view);
    return view;
}

bool starts_with(const std::string &text, const char *prefix) { return text.rfind(prefix, 0) == 0; }

// The libraries the plug-in may ask for. A sanitizer build needs the sanitizers' runtimes too:
// they must come first in the process, so they are never linked in.
bool allowed_library(const std::string &name) {
    static const std::set<std::string> system = {"libc.so.6", "ld-linux.so.2", "ld-linux-x86-64.so.2"};
    if (system.count(name)) return true;
#ifdef GIFKTZ_SANITIZED_BUILD
    if (starts_with(name, "libasan.so.") || starts_with(name, "libubsan.so.")) return true;
#endif
    return false;
}

class PluginLibrary : public testing::Test {
protected:
    const DynamicView view = dynamic_view(GIFKTZ_PLUGIN_FILE);
};

TEST_F(PluginLibrary, IsBuiltForThisBuildsABI) {
    ASSERT_TRUE(view.read) << GIFKTZ_PLUGIN_FILE;
    EXPECT_EQ(view.elf_class, sizeof(void *) == 4 ? ELFCLASS32 : ELFCLASS64);
#if defined(__i386__)
    EXPECT_EQ(view.machine, EM_386);
#elif defined(__x86_64__)
    EXPECT_EQ(view.machine, EM_X86_64);
#endif
}

TEST_F(PluginLibrary, ExportsREALPluginMainOnly) {
    ASSERT_TRUE(view.read);
    std::vector<std::string> defined;
    for (const DynamicSymbol &s : view.symbols)
        if (s.defined) defined.push_back(s.name);
    EXPECT_EQ(defined, std::vector<std::string>{"REALPluginMain"});

    void *library = dlopen(GIFKTZ_PLUGIN_FILE, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_NE(dlsym(library, "REALPluginMain"), nullptr);
    // A forwarding operation, a table and a function of the linked-in utf8proc, looked up by
    // their own names, stay hidden.
    EXPECT_EQ(dlsym(library, "_Z15REALBuildStringPKci"), nullptr);
    EXPECT_EQ(dlsym(library, "gif_ktz_class"), nullptr);
    EXPECT_EQ(dlsym(library, "utf8proc_NFD"), nullptr);
    dlclose(library);
}

TEST_F(PluginLibrary, NeedsLibcAndTheLoaderOnly) {
    ASSERT_TRUE(view.read);
    EXPECT_EQ(std::count(view.needed.begin(), view.needed.end(), "libc.so.6"), 1);
    for (const std::string &library : view.needed) EXPECT_TRUE(allowed_library(library)) << library;
}

// Every symbol version the plug-in asks for is libc's (or the loader's, also "GLIBC_"): none
// of libstdc++ (GLIBCXX_, CXXABI_) or libgcc_s (GCC_), whose versions an older host lacks.
TEST_F(PluginLibrary, AsksForLibcSymbolVersionsOnly) {
    ASSERT_TRUE(view.read);
    EXPECT_FALSE(view.version_needs.empty()) << "the plug-in asks for no versions, not even libc's";
    for (const std::string &need : view.version_needs) {
        const std::string library = need.substr(0, need.find(' '));
        const std::string version = need.substr(need.find(' ') + 1);
        EXPECT_TRUE(allowed_library(library)) << need;
        EXPECT_TRUE(starts_with(version, "GLIBC_")) << need;
    }
    for (const DynamicSymbol &s : view.symbols) {
        if (s.defined) continue;
        EXPECT_TRUE(s.version.empty() || starts_with(s.version, "GLIBC_")) << s.name << "@" << s.version;
#ifndef GIFKTZ_SANITIZED_BUILD
        // A reference without a version that must be resolved would bind to whatever the host
        // process offers; only weak ones (null when absent) may stay so. The sanitizers' own
        // references are unversioned, so a sanitizer build does not check this.
        EXPECT_TRUE(s.weak || !s.version.empty()) << s.name << " is needed from an unnamed library";
#endif
        EXPECT_FALSE(starts_with(s.name, "__gxx_personality") || starts_with(s.name, "_Unwind_")) << s.name;
    }
}

}  // namespace
