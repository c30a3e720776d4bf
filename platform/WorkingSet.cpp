#include "platform/WorkingSet.h"

#include <elf.h>
#include <link.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace cx {

namespace {

// An object relocated in its text segment has private, written copies of
// those pages; dropping them would undo the relocations.
bool HasTextRelocations(const dl_phdr_info& info) {
    for (int i = 0; i < info.dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info.dlpi_phdr[i];
        if (header.p_type != PT_DYNAMIC) continue;
        for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info.dlpi_addr + header.p_vaddr);
             entry->d_tag != DT_NULL; ++entry) {
            if (entry->d_tag == DT_TEXTREL) return true;
            if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL) != 0) return true;
        }
    }
    return false;
}

// Called with the loader's lock held, so no object is loaded or unloaded
// meanwhile: the ranges released are the object's own mapping, never a
// mapping that took its place.
int ReleaseReadOnlySegments(dl_phdr_info* info, size_t, void* data) {
    auto& result = *static_cast<tTrimResult*>(data);
    // The kernel's own shared object is not a file mapping.
    if (info->dlpi_name != nullptr && std::strstr(info->dlpi_name, "linux-vdso") != nullptr)
        return 0;
    if (HasTextRelocations(*info)) return 0;
    const uintptr_t page = static_cast<uintptr_t>(::sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0) continue;
        // Whole pages only: a page shared with a writable neighbour stays.
        const uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        const uintptr_t first = (begin + page - 1) & ~(page - 1);
        const uintptr_t end = (begin + header.p_memsz) & ~(page - 1);
        if (end <= first) continue;
        if (::madvise(reinterpret_cast<void*>(first), end - first, MADV_DONTNEED) == 0)
            result.codeBytes += end - first;
    }
    return 0;
}

}  // namespace

tTrimResult TrimWorkingSet() {
    ::malloc_trim(0);
    tTrimResult result;
    ::dl_iterate_phdr(&ReleaseReadOnlySegments, &result);
    return result;
}

}  // namespace cx
