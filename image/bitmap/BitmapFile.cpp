// Loading a bitmap from a picture file, chosen by the file's ending.
#include "core/io/BufferedStream.h"
#include "core/io/File.h"
#include "core/io/VfsFile.h"
#include "core/text/String.h"
#include "image/bitmap/Bitmap.h"
#include "image/png/PngRead.h"
#include "image/tex/TexImage.h"
#include "image/tga/TgaRead.h"
#include "image/xim/XimRead.h"

namespace {

using BitmapDecoder = bool (*)(Stream& stream, Bitmap& bitmap);

bool DecodeXimFile(Stream& stream, Bitmap& bitmap)
{
    XimRead reader;
    return reader.Read(stream, bitmap, 0);
}

bool DecodeTexFile(Stream& stream, Bitmap& bitmap)
{
    TexImage texture;
    return texture.ReadLargest(stream, bitmap);
}

struct BitmapFileKind {
    const char* ending;                                   // lower case, with the dot
    BitmapDecoder decode;                                 // null while the decoder is not built in: the load fails
};

// One row per picture format; a decoder fills the bitmap and answers true, or
// answers false.
constexpr BitmapFileKind kBitmapFileKinds[] = {
    {".png", PngRead::Read},                              // PNG
    {".tga", TgaRead},                                    // TGA
    {".xim", DecodeXimFile},                              // XIM, reader flags 0
    {".tex", DecodeTexFile},                              // TEX texture, its largest mip level
};

constexpr int32_t kBitmapFileBufferBytes = 8192;

}  // namespace

bool Bitmap::LoadStream(const String& path, Stream& stream)
{
    String lowered = path;
    lowered.ToLower();
    for (const BitmapFileKind& kind : kBitmapFileKinds)
        if (lowered.EndsWith(kind.ending))
            return kind.decode != nullptr && kind.decode(stream, *this);
    return false;
}

bool Bitmap::LoadFile(const String& path)
{
    VfsFile file;
    if (!file.Open(path, File::ModeRead, File::ShareAll))
        return false;
    BufferedStream buffered(&file, kBitmapFileBufferBytes);
    const bool loaded = LoadStream(path, buffered);
    buffered.Close();
    file.Close();
    return loaded;
}
