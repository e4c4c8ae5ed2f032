/*
 * Reads a PE32 file from disk as bytes and walks its headers by file offset without loading it, to
 * list its resource entries and its import tables. Load checks the DOS and NT signatures and
 * collects the section headers. FileOffset maps a relative virtual address to a file position
 * through those sections, and both readers depend on it. Every read goes through At, which yields
 * a zeroed value for any offset past the end, so a short or unreadable file gives zeros rather
 * than out-of-range reads. Walk descends the resource tree, carrying the ids of its type, name and
 * language levels down to each data entry.
 */
#include "peimage.h"

#include <windows.h>

#include <cstring>
#include <fstream>
#include <iterator>

namespace {

struct Image
{
    std::vector<unsigned char> bytes;
    std::vector<IMAGE_SECTION_HEADER> sections;
    IMAGE_NT_HEADERS32 nt = {};
    DWORD rsrcOffset = 0;

    // The bounds check turns any read past the end into T{}; for example, a descriptor read off
    // the end has Name 0, and that ends the import loop.
    template <typename T> T At(DWORD offset) const
    {
        T value{};
        if (offset + sizeof(T) <= bytes.size())
            std::memcpy(&value, &bytes[offset], sizeof(T));
        return value;
    }
    // Example: with a section at VirtualAddress 0x2000 stored at 0x600, RVA 0x2010 maps to 0x610.
    // An RVA in no section gives 0, which callers treat as not found.
    DWORD FileOffset(DWORD rva) const
    {
        for (const IMAGE_SECTION_HEADER &section : sections)
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + section.Misc.VirtualSize)
                return section.PointerToRawData + (rva - section.VirtualAddress);
        return 0;
    }
    // A VirtualAddress of 0 means the file has no such directory.
    DWORD Directory(int entry) const { return nt.OptionalHeader.DataDirectory[entry].VirtualAddress; }
};

bool Load(const std::string &path, Image &image)
{
    std::ifstream file(path, std::ios::binary);
    // A missing file reads as no bytes, so both headers come back zeroed and the signature check
    // below returns false.
    image.bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    auto dos = image.At<IMAGE_DOS_HEADER>(0);
    image.nt = image.At<IMAGE_NT_HEADERS32>(dos.e_lfanew);
    if (dos.e_magic != IMAGE_DOS_SIGNATURE || image.nt.Signature != IMAGE_NT_SIGNATURE)
        return false;
    // The section table starts right after the optional header, whose size is taken from the file
    // header rather than assumed.
    DWORD first = dos.e_lfanew + offsetof(IMAGE_NT_HEADERS32, OptionalHeader) +
                  image.nt.FileHeader.SizeOfOptionalHeader;
    for (int i = 0; i < image.nt.FileHeader.NumberOfSections; i++)
        image.sections.push_back(image.At<IMAGE_SECTION_HEADER>(first + i * sizeof(IMAGE_SECTION_HEADER)));
    return true;
}

// dir is an offset from the start of the resource section, as the entries store it. Level 0 sets
// the type, level 1 the name, and any deeper level the language.
void Walk(const Image &image, DWORD dir, int level, PeResource current, std::vector<PeResource> &out)
{
    auto header = image.At<IMAGE_RESOURCE_DIRECTORY>(image.rsrcOffset + dir);
    int count = header.NumberOfNamedEntries + header.NumberOfIdEntries;
    for (int i = 0; i < count; i++)
    {
        auto entry = image.At<IMAGE_RESOURCE_DIRECTORY_ENTRY>(
            image.rsrcOffset + dir + sizeof header + i * sizeof(IMAGE_RESOURCE_DIRECTORY_ENTRY));
        // Named entries have no numeric id and are recorded as 0.
        unsigned id = entry.NameIsString ? 0 : entry.Id;
        if (level == 0) current.type = id;
        else if (level == 1) current.name = id;
        else current.language = id;

        if (entry.DataIsDirectory)
        {
            Walk(image, entry.OffsetToDirectory, level + 1, current, out);
            continue;
        }
        // The directory entry's offset is relative to the resource section. The data entry's
        // OffsetToData is an RVA, hence FileOffset.
        auto data = image.At<IMAGE_RESOURCE_DATA_ENTRY>(image.rsrcOffset + entry.OffsetToData);
        DWORD start = image.FileOffset(data.OffsetToData);
        current.codepage = data.CodePage;
        // The data is copied only when the whole span lies inside the file.
        if (start + data.Size <= image.bytes.size())
            current.data.assign(image.bytes.begin() + start, image.bytes.begin() + start + data.Size);
        out.push_back(current);
    }
}

} // namespace

// Returns empty when the file fails to load or has no resource directory.
std::vector<PeResource> ReadPeResources(const std::string &path)
{
    Image image;
    std::vector<PeResource> out;
    if (Load(path, image) && image.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE) != 0)
    {
        image.rsrcOffset = image.FileOffset(image.Directory(IMAGE_DIRECTORY_ENTRY_RESOURCE));
        Walk(image, 0, 0, PeResource{}, out);
    }
    return out;
}

// Descriptors are read until one has a zero or unmappable name. The name table
// (OriginalFirstThunk) is preferred and FirstThunk used without it. A 32-bit thunk is either an
// ordinal, reported as "#" plus its low 16 bits, or the RVA of a 2-byte hint followed by the name,
// hence the + 2.
std::map<std::string, std::vector<std::string>> ReadPeImports(const std::string &path)
{
    Image image;
    std::map<std::string, std::vector<std::string>> imports;
    if (!Load(path, image) || image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT) == 0)
        return imports;
    DWORD at = image.FileOffset(image.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT));
    for (;; at += sizeof(IMAGE_IMPORT_DESCRIPTOR))
    {
        auto import = image.At<IMAGE_IMPORT_DESCRIPTOR>(at);
        DWORD name = image.FileOffset(import.Name);
        if (import.Name == 0 || name == 0)
            break;
        std::vector<std::string> &functions = imports[reinterpret_cast<const char *>(&image.bytes[name])];
        DWORD thunk = image.FileOffset(import.OriginalFirstThunk ? import.OriginalFirstThunk : import.FirstThunk);
        for (DWORD entry; thunk != 0 && (entry = image.At<DWORD>(thunk)) != 0; thunk += sizeof entry)
            functions.emplace_back(IMAGE_SNAP_BY_ORDINAL32(entry) ? "#" + std::to_string(entry & 0xFFFF)
                                                                  : std::string(reinterpret_cast<const char *>(
                                                                        &image.bytes[image.FileOffset(entry) + 2])));
    }
    return imports;
}

// Keeps the running executable's path up to its last separator. With no separator, npos + 1 wraps
// to 0 and only the name is returned.
std::string ExecutableBeside(const char *name)
{
    char path[MAX_PATH];
    DWORD length = GetModuleFileNameA(NULL, path, MAX_PATH);
    std::string dir(path, length);
    return dir.substr(0, dir.find_last_of("\\/") + 1) + name;
}
