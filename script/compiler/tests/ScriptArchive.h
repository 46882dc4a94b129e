/*
 * Builds a complete ZIP archive as a string, with the files stored uncompressed. One pass over the
 * files writes each local header and its content to the archive while collecting the matching
 * directory entry in a second string. The directory and the end record are appended afterwards,
 * because they need offsets and sizes known only by then. All number fields go through one
 * little-endian writer.
 */
#pragma once
// A ZIP archive of stored files built in memory, for serving script imports
// through the virtual file system in tests and in the fuzz target.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/digest/Crc32.h"

namespace ScriptTest {

using ArchiveFile = std::pair<std::string, std::string>;  // name, content

// Writes the lowest byte first and drops whatever lies above the given width: 0x04034b50 in 4
// bytes becomes 50 4b 03 04. The width must not exceed 4, as the value has 32 bits.
inline void PutLittleEndian(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

inline std::string BuildStoredZip(const std::vector<ArchiveFile>& files)
{
    std::string archive;
    std::string directory;
    for (const ArchiveFile& file : files) {
        // Taken before the header is written, since the directory entry must point at its start. A
        // first file "a" holding "xy" takes 30 + 1 + 2 = 33 bytes, so the second file's offset is
        // 33.
        const uint32_t offset = uint32_t(archive.size());
        const uint32_t crc = CRC32(file.second.data(), uint32_t(file.second.size()), 0);
        const uint32_t size = uint32_t(file.second.size());
        const uint32_t nameLength = uint32_t(file.first.size());
        PutLittleEndian(archive, 0x04034b50, 4);
        PutLittleEndian(archive, 20, 2);               // version needed
        PutLittleEndian(archive, 0, 2);                // flags
        PutLittleEndian(archive, 0, 2);                // stored
        PutLittleEndian(archive, 0, 4);                // time, date
        PutLittleEndian(archive, crc, 4);
        PutLittleEndian(archive, size, 4);
        // Compressed and uncompressed size are equal for stored data.
        PutLittleEndian(archive, size, 4);
        // The field has 16 bits, so a name must be shorter than 65536 bytes.
        PutLittleEndian(archive, nameLength, 2);
        PutLittleEndian(archive, 0, 2);
        archive += file.first + file.second;
        PutLittleEndian(directory, 0x02014b50, 4);
        PutLittleEndian(directory, 20, 2);
        PutLittleEndian(directory, 20, 2);
        PutLittleEndian(directory, 0, 2);
        PutLittleEndian(directory, 0, 2);
        PutLittleEndian(directory, 0, 4);
        PutLittleEndian(directory, crc, 4);
        PutLittleEndian(directory, size, 4);
        PutLittleEndian(directory, size, 4);
        PutLittleEndian(directory, nameLength, 2);
        PutLittleEndian(directory, 0, 2);              // extra
        PutLittleEndian(directory, 0, 2);              // comment
        PutLittleEndian(directory, 0, 2);              // disk
        PutLittleEndian(directory, 0, 2);              // internal attributes
        PutLittleEndian(directory, 0, 4);              // external attributes
        PutLittleEndian(directory, offset, 4);
        directory += file.first;
    }
    // Read before the directory is appended, while the archive's size is still the directory's
    // start.
    const uint32_t directoryOffset = uint32_t(archive.size());
    archive += directory;
    PutLittleEndian(archive, 0x06054b50, 4);
    // Two 16-bit disk numbers written as one zero.
    PutLittleEndian(archive, 0, 4);
    PutLittleEndian(archive, uint32_t(files.size()), 2);
    PutLittleEndian(archive, uint32_t(files.size()), 2);
    PutLittleEndian(archive, uint32_t(directory.size()), 4);
    PutLittleEndian(archive, directoryOffset, 4);
    PutLittleEndian(archive, 0, 2);
    return archive;
}

}  // namespace ScriptTest
