// The parts of a stream around the compressed data: zlib and gzip headers,
// block headers with their code tables, and the trailers.
#include <cstring>

#include "core/digest/Crc32.h"
#include "core/compression/DeflateCodes.h"
#include "core/compression/Inflate.h"
#include "core/containers/StackArray.h"

namespace {

// gzip (RFC 1952) header fields.
constexpr uint8_t kGzipId1 = 31;
constexpr uint8_t kGzipId2 = 139;
constexpr uint8_t kMethodDeflate = 8;
constexpr uint8_t kGzipHeaderCrc = 2;
constexpr uint8_t kGzipExtra = 4;
constexpr uint8_t kGzipName = 8;
constexpr uint8_t kGzipComment = 16;
constexpr uint8_t kGzipReservedFlags = 0xE0;

// zlib (RFC 1950) header fields.
constexpr uint32_t kZlibPresetDictionary = 0x20;

// The codes of fixed blocks, built once for every decoder.
struct FixedTables {
    // ReadBlockHeader points literals_ and distances_ at these two tables when a block uses the
    // fixed codes, so no table has to be built for such a block.
    HuffmanDecodeTable literals;
    HuffmanDecodeTable distances;

    FixedTables()
    {
        uint8_t lengths[DeflateCodes::kLiteralLengthCodes];
        for (int32_t i = 0; i < DeflateCodes::kLiteralLengthCodes; ++i)
            lengths[i] = DeflateCodes::FixedLiteralLength(i);
        literals.Build(lengths, DeflateCodes::kLiteralLengthCodes);
        // The same array is reused for the distance codes, which all get one length; the literal
        // table must be built before this overwrites its lengths.
        memset(lengths, DeflateCodes::kFixedDistanceLength, DeflateCodes::kDistanceCodes);
        distances.Build(lengths, DeflateCodes::kDistanceCodes);
    }
};

const FixedTables& Fixed()
{
    // Built on the first call; C++ makes the initialisation of a local static happen once even
    // when several threads arrive together. Later calls return the same constant object.
    static const FixedTables tables;
    return tables;
}

// Header reads that also keep the CRC-32 that FHCRC checks.
struct GzipHeaderReader {
    BitBuffer& bits;
    // Running value over the header bytes read so far: Byte passes it back into CRC32 for each
    // byte, so a header byte read directly from bits would be left out of the sum.
    uint32_t crc = 0;

    bool Byte(uint8_t& byte)
    {
        if (!bits.ReadByte(byte))
            return false;
        crc = CRC32(&byte, 1, crc);
        return true;
    }
    // Reads a little-endian number of up to four bytes, the first byte lowest: 0x34 then 0x12
    // gives 0x34 | 0x12 << 8 = 0x1234. On failure value holds only the bytes that arrived.
    bool Value(int32_t bytes, uint32_t& value)
    {
        value = 0;
        for (int32_t i = 0; i < bytes; ++i) {
            uint8_t byte = 0;
            if (!Byte(byte))
                return false;
            value |= uint32_t(byte) << (8 * i);
        }
        return true;
    }
    bool Text(String& out)                            // up to and including a zero byte
    {
        // The text has no length in front, so it is gathered here until the zero byte; out is
        // assigned only then and keeps its old value when the input ends early or the array cannot
        // grow.
        StackArray<char, 256> text;
        for (;;) {
            uint8_t byte = 0;
            if (!Byte(byte))
                return false;
            if (byte == 0)
                break;
            if (text.Add(char(byte)) < 0)
                return false;
        }
        out = String(text.items, text.count);
        return true;
    }
};

}  // namespace

bool Inflate::ReadZlibHeader()
{
    uint32_t cmf = 0, flg = 0;
    if (!bits_.ReadBits(8, cmf) || !bits_.ReadBits(8, flg))
        return false;
    // The low four bits must name deflate, and a set top bit would mean a window above 32 KB. The
    // two bytes, taken as a big-endian number, must be a multiple of 31: 0x78 0x9C is 120 * 256 +
    // 156 = 30876 = 31 * 996.
    if ((cmf & 0x0F) != kMethodDeflate || (cmf & 0x80) != 0 || (cmf * 256 + flg) % 31 != 0)
        return false;
    if (flg & kZlibPresetDictionary) {
        // The dictionary is not known here: the zero-filled ring is the only history.
        uint32_t identifier = 0;
        // Four identifier bytes sit between the header and the first block, so they have to be
        // consumed even though the value is not used.
        if (!bits_.ReadBits32(32, identifier))
            return false;
    }
    state_ = StateBlockHeader;
    return true;
}

bool Inflate::ReadGzipHeader()
{
    // Every header byte from here on goes through this reader, so that its crc covers the whole
    // header, skipped fields included.
    GzipHeaderReader in{bits_};
    uint8_t id1 = 0, id2 = 0, method = 0, flags = 0, ignored = 0;
    if (!in.Byte(id1) || !in.Byte(id2) || !in.Byte(method) || !in.Byte(flags))
        return false;
    if (id1 != kGzipId1 || id2 != kGzipId2 || method != kMethodDeflate || (flags & kGzipReservedFlags))
        return false;
    // After the four time bytes come two single bytes that are read only for the CRC and to move
    // on.
    if (!in.Value(4, gzipTime_) || !in.Byte(ignored) || !in.Byte(ignored))
        return false;
    // The optional fields have no tags, only flag bits, so they must be read in this fixed order:
    // extra data, name, comment, header CRC.
    if (flags & kGzipExtra) {
        uint32_t length = 0;
        if (!in.Value(2, length))
            return false;
        while (length--)
            if (!in.Byte(ignored))
                return false;
    }
    if ((flags & kGzipName) && !in.Text(gzipName_))
        return false;
    if ((flags & kGzipComment) && !in.Text(gzipComment_))
        return false;
    if (flags & kGzipHeaderCrc) {
        // Taken before the stored value is read, because reading those two bytes through the same
        // reader changes in.crc. The header keeps only the low 16 bits of the CRC-32.
        const uint32_t expected = in.crc & 0xFFFF;
        uint32_t stored = 0;
        if (!in.Value(2, stored) || stored != expected)
            return false;
    }
    state_ = StateBlockHeader;
    return true;
}

bool Inflate::ReadBlockHeader()
{
    uint32_t header = 0;
    if (!bits_.ReadBits(3, header))
        return false;
    // Bit 0 marks the last block and the two bits above it give the type. A header of 5 (binary
    // 101) is a last block of type 2, so the trailer follows once its data is decoded.
    afterBlock_ = (header & 1) ? StateTrailer : StateBlockHeader;
    switch (header >> 1) {
    case 0:
        // A stored block continues on a byte boundary; the bits left in the current byte after the
        // three header bits are padding.
        bits_.AlignToByte();
        state_ = StateStoredHeader;
        return true;
    case 1:
        literals_ = &Fixed().literals;
        distances_ = &Fixed().distances;
        PrepareLiteralSteps();
        state_ = StateHuffmanBlock;
        return true;
    case 2:
        if (!ReadDynamicTables())
            return false;
        // Set again for each dynamic block, since an earlier fixed block may have left the
        // pointers on the shared tables.
        literals_ = &literalTable_;
        distances_ = &distanceTable_;
        PrepareLiteralSteps();
        state_ = StateHuffmanBlock;
        return true;
    default:
        return false;
    }
}

bool Inflate::ReadDynamicTables()
{
    uint32_t hlit = 0, hdist = 0, hclen = 0;
    if (!bits_.ReadBits(5, hlit) || !bits_.ReadBits(5, hdist) || !bits_.ReadBits(4, hclen))
        return false;
    // Lengths that are not sent must read as 0, meaning an unused code. The stream sends 4 to 19
    // of them (4 + hclen, with hclen at most 15), in the order given by kCodeLengthOrder.
    uint8_t codeLengthLengths[DeflateCodes::kCodeLengthCodes] = {};
    for (uint32_t i = 0; i < 4 + hclen; ++i) {
        uint32_t length = 0;
        if (!bits_.ReadBits(3, length))
            return false;
        codeLengthLengths[DeflateCodes::kCodeLengthOrder[i]] = uint8_t(length);
    }
    // distanceTable_ serves as scratch for the code length code. It is free until the final Build
    // below, which runs only after the last length has been decoded with it.
    if (!distanceTable_.Build(codeLengthLengths, DeflateCodes::kCodeLengthCodes))
        return false;
    const int32_t literalCount = 257 + int32_t(hlit);
    const int32_t distanceCount = 1 + int32_t(hdist);
    uint8_t lengths[DeflateCodes::kLiteralLengthCodes + DeflateCodes::kDistanceCodes];
    // Both sets of lengths are read as one sequence because a repeat may cross from one to the
    // other; the split at literalCount comes afterwards.
    if (!ReadCodeLengths(distanceTable_, literalCount + distanceCount, lengths))
        return false;
    return literalTable_.Build(lengths, literalCount) && distanceTable_.Build(lengths + literalCount, distanceCount);
}

bool Inflate::ReadCodeLengths(HuffmanDecodeTable& codeLengthCode, int32_t count, uint8_t* lengths)
{
    // Repeats carry the previous length across from the literal/length part
    // into the distance part; it is 0 at the start and after a run of zeros.
    uint8_t previous = 0;
    for (int32_t i = 0; i < count;) {
        int32_t symbol = 0;
        if (!DecodeSlow(codeLengthCode, symbol))
            return false;
        if (symbol < 16) {
            // Symbols 0 to 15 are lengths themselves; 16, 17 and 18 are runs whose size follows in
            // extra bits.
            previous = uint8_t(symbol);
            lengths[i++] = previous;
            continue;
        }
        uint32_t extra = 0;
        int32_t repeat = 0;
        uint8_t value = 0;
        if (symbol == 16) {
            if (!bits_.ReadBits(2, extra))
                return false;
            // Repeats the previous length 3 to 6 times: after a length of 8, symbol 16 with extra
            // bits 2 writes five more 8s.
            repeat = 3 + int32_t(extra);
            value = previous;
        } else if (symbol == 17) {
            if (!bits_.ReadBits(3, extra))
                return false;
            repeat = 3 + int32_t(extra);
        } else {
            if (!bits_.ReadBits(7, extra))
                return false;
            // Symbol 18 is a run of 11 to 138 zeros; symbol 17 covers the shorter runs of 3 to 10.
            repeat = 11 + int32_t(extra);
        }
        // A run must end within count, which also keeps the memset inside the range the caller
        // asked for.
        if (i + repeat > count)
            return false;
        memset(lengths + i, value, size_t(repeat));
        i += repeat;
        previous = value;
    }
    return true;
}

bool Inflate::ReadTrailer()
{
    switch (format_) {
    case FormatRawCrc:
    case FormatStored:
        // These formats read no trailer from the stream; the sum to match is the one held in
        // expectedChecksum_.
        return checksum_ == expectedChecksum_;
    case FormatZlibBody:
    case FormatZlib: {
        // The last block may end in the middle of a byte, while the trailer starts on the next
        // whole one.
        bits_.AlignToByte();
        uint32_t stored = 0;
        // Adler-32, stored big-endian.
        return bits_.ReadBits32(32, stored) && __builtin_bswap32(stored) == checksum_;
    }
    case FormatGzip: {
        bits_.AlignToByte();
        uint32_t crc = 0, size = 0;
        // The CRC comes first, then the decoded size modulo 2^32, hence the cast: a total of
        // 4294967301 bytes is stored as 5.
        return bits_.ReadBits32(32, crc) && crc == checksum_ && bits_.ReadBits32(32, size) &&
               size == uint32_t(totalOut_);
    }
    default:
        return true;
    }
}
