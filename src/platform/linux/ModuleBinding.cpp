/*
 * Chooses the dlopen flags for a large module by looking at the running process. moduleOpenFlags
 * collects the facts, and moduleOpenFlagsFor turns them into flags from its argument alone, so it
 * can be given facts of another process just as well. The copied variables come from walking the
 * main program's relocation tables in memory. On an unknown architecture that list has no value,
 * and deep binding is left out.
 */
#include "platform/linux/ModuleBinding.h"

#include <dlfcn.h>
#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <cstdlib>

namespace tarvel::platform {

namespace {

#if defined(__x86_64__)
constexpr unsigned kCopyRelocation = R_X86_64_COPY;
#elif defined(__aarch64__)
constexpr unsigned kCopyRelocation = R_AARCH64_COPY;
#elif defined(__i386__)
constexpr unsigned kCopyRelocation = R_386_COPY;
#else
constexpr unsigned kCopyRelocation = 0;  // not known: nothing is read, nothing allowed
#endif

// Filled through dl_iterate_phdr's untyped pointer. The flag tells a program that was looked at
// and copies nothing from one that was never reached.
struct Scan {
  bool done = false;
  std::vector<std::string> names;
};

// The loader leaves most dynamic-section addresses relocated, a few tags as they were
// linked: an address below the load base is read as an offset from it.
template <typename T>
const T* addressIn(const dl_phdr_info& info, ElfW(Addr) value) {
  // With a base of 0x1000000, a value of 0x3a8 becomes 0x10003a8, while 0x10003a8 stays as it is.
  // A program linked at a fixed address has base 0, so no value is below it and each is used
  // unchanged.
  return reinterpret_cast<const T*>(value < info.dlpi_addr ? info.dlpi_addr + value : value);
}

template <typename Relocation>
void collectCopies(const dl_phdr_info& info, ElfW(Addr) table, std::size_t size, std::size_t entry,
                   const ElfW(Sym) * symbols, const char* names, std::vector<std::string>& out) {
  // A program may have only one of the two table kinds; the other then arrives with address 0. An
  // entry size of 0 would keep the loop from ever advancing.
  if (!table || !entry || !symbols || !names) return;
  const auto* bytes = addressIn<unsigned char>(info, table);
  // Only whole entries are read: with size 50 and entry 24 the offsets are 0 and 24, and 48 is
  // left out because 72 is past the end.
  for (std::size_t offset = 0; offset + entry <= size; offset += entry) {
    const auto* relocation = reinterpret_cast<const Relocation*>(bytes + offset);
#if __ELF_NATIVE_CLASS == 64
    const auto type = ELF64_R_TYPE(relocation->r_info);
    const auto symbol = ELF64_R_SYM(relocation->r_info);
#else
    const auto type = ELF32_R_TYPE(relocation->r_info);
    const auto symbol = ELF32_R_SYM(relocation->r_info);
#endif
    // The name is found in two steps: the symbol index picks a symbol table entry, whose st_name
    // is an offset into the string table.
    if (type == kCopyRelocation) out.emplace_back(names + symbols[symbol].st_name);
  }
}

// dl_iterate_phdr names the main program first.
int scanMainProgram(dl_phdr_info* info, std::size_t, void* data) {
  auto& scan = *static_cast<Scan*>(data);
  const ElfW(Dyn)* dynamic = nullptr;
  for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i)
    if (info->dlpi_phdr[i].p_type == PT_DYNAMIC)
      dynamic = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + info->dlpi_phdr[i].p_vaddr);
  // Set before the early returns, so a program without a dynamic section gives an empty list,
  // which allows deep binding, and not a missing one, which rules it out.
  scan.done = true;
  if (!dynamic) return 1;  // a static program: nothing is copied
  ElfW(Addr) rela = 0, rel = 0, symtab = 0, strtab = 0;
  std::size_t relaSize = 0, relaEntry = 0, relSize = 0, relEntry = 0;
  // The tags may come in any order, so addresses and sizes are gathered first and the tables are
  // read after the loop.
  for (const ElfW(Dyn)* d = dynamic; d->d_tag != DT_NULL; ++d) {
    switch (d->d_tag) {
      case DT_RELA:
        rela = d->d_un.d_ptr;
        break;
      case DT_RELASZ:
        relaSize = d->d_un.d_val;
        break;
      case DT_RELAENT:
        relaEntry = d->d_un.d_val;
        break;
      case DT_REL:
        rel = d->d_un.d_ptr;
        break;
      case DT_RELSZ:
        relSize = d->d_un.d_val;
        break;
      case DT_RELENT:
        relEntry = d->d_un.d_val;
        break;
      case DT_SYMTAB:
        symtab = d->d_un.d_ptr;
        break;
      case DT_STRTAB:
        strtab = d->d_un.d_ptr;
        break;
      default:
        break;
    }
  }
  if (!symtab || !strtab) return 1;
  const auto* symbols = addressIn<ElfW(Sym)>(*info, symtab);
  const auto* names = addressIn<char>(*info, strtab);
  collectCopies<ElfW(Rela)>(*info, rela, relaSize, relaEntry, symbols, names, scan.names);
  collectCopies<ElfW(Rel)>(*info, rel, relSize, relEntry, symbols, names, scan.names);
  // A nonzero result ends dl_iterate_phdr's walk, so the libraries listed after the program are
  // not scanned.
  return 1;
}

}  // namespace

std::optional<std::vector<std::string>> copiedVariablesOfProgram() {
  if (kCopyRelocation == 0) return std::nullopt;
  Scan scan;
  dl_iterate_phdr(&scanMainProgram, &scan);
  if (!scan.done) return std::nullopt;
  return scan.names;
}

// One name outside both groups settles it: stdout with _ZTV3Foo passes, and adding environ fails.
// An empty list passes.
bool copiesAllowDeepBinding(const std::vector<std::string>& copied) {
  for (const std::string& name : copied) {
    // Constant data: vtables, VTT, type information and names, the nothrow tag, GLib's
    // character table. The stream pointers keep the value they were linked with.
    const bool constant = name.starts_with("_ZTV") || name.starts_with("_ZTT") ||
                          name.starts_with("_ZTI") || name.starts_with("_ZTS") ||
                          name == "_ZSt7nothrow" || name == "g_ascii_table";
    const bool stream = name == "stdin" || name == "stdout" || name == "stderr";
    if (!constant && !stream) return false;
  }
  return true;
}

int moduleOpenFlagsFor(const BindingFacts& facts) {
  const int flags = RTLD_NOW | RTLD_LOCAL;
  // Each of these facts rules out deep binding by itself, whatever the copied variables are.
  if (facts.sanitized || !facts.preload.empty() || facts.systemPreload) return flags;
  if (!facts.copied || !copiesAllowDeepBinding(*facts.copied)) return flags;
  return flags | RTLD_DEEPBIND;
}

int moduleOpenFlags() {
  BindingFacts facts;
  // An LD_PRELOAD that is set but empty leaves the string empty and counts as no preload, just as
  // a zero-size /etc/ld.so.preload does below.
  if (const char* preload = std::getenv("LD_PRELOAD")) facts.preload = preload;
  struct stat systemPreload {};
  facts.systemPreload =
      ::stat("/etc/ld.so.preload", &systemPreload) == 0 && systemPreload.st_size > 0;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  facts.sanitized = true;
#endif
  facts.copied = copiedVariablesOfProgram();
  return moduleOpenFlagsFor(facts);
}

}  // namespace tarvel::platform
