// Package::Save: the package file of core/object/PackageFile.h. The body is built in
// memory first so that its size can precede it.
#include "core/reflect/ClassDesc.h"
#include "core/compression/DeflateStream.h"
#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/object/PackageFile.h"
#include "core/object/SerializeContext.h"

namespace {

// Writes the fields in the order ReadRecords takes them: the record count, then for each record
// next, base, the free-name count and the free names. A change to one side alone makes the other
// misread.
bool WriteRecords(const Core::Package& package, Stream& out)
{
    if (!out.WriteValue(uint32_t(package.nameRecords.count)))
        return false;
    for (const Core::NameRecord& record : package.nameRecords) {
        if (!out.WriteValue(record.next) || !out.WriteName(record.base) ||
            !out.WriteValue(uint32_t(record.freeNames.count)))
            return false;
        for (const Name& name : record.freeNames) {
            if (!out.WriteName(name))
                return false;
        }
    }
    return true;
}

bool WriteObjects(Core::Package& package, Stream& out)
{
    for (int32_t i = 0; i < package.children.count; ++i) {
        Core::Object* object = package.children[i];
        // The header already carries children.count as the object count, so an empty slot cannot
        // be passed over: it fails the whole save.
        if (!object || !object->classDesc)
            return false;
        // The extra reference keeps the object alive through its own save, even if the package's
        // reference goes meanwhile.
        object->AddRef();
        const bool saved = object->classDesc->SaveObject(object, out);
        object->Release();
        if (!saved)
            return false;
    }
    return true;
}

// Records and objects each have their own context, so the object section's
// name dictionary starts afresh.
bool WriteBody(Core::Package& package, Stream& out)
{
    SerializeContext records;
    out.SetContext(&records);
    bool written = WriteRecords(package, out);
    SerializeContext objects;
    if (written) {
        package.hook.Invoke(&objects);
        out.SetContext(&objects);
        written = WriteObjects(package, out);
    }
    // Both contexts are locals, while the uncompressed body stream lives on in Save, so it must
    // not keep a pointer to either.
    out.SetContext(nullptr);
    return written;
}

}  // namespace

namespace Core {

bool Package::Save(Stream& stream, bool compress)
{
    // The third word, 1, tells the loader that a 64-bit body size follows the name.
    const PackageFile::PackageHeader header{PackageFile::kMagic, uint32_t(children.count), 1,
                                            compress ? PackageFile::kFlagCompressed : 0};
    if (!stream.WriteAll(&header, sizeof(header)) || !name.ToString().Write(stream))
        return false;
    MemoryStream body;
    if (compress) {
        DeflateStream deflate(&body, Deflate::FormatZlib, PackageFile::kCompressionLevel);
        // Close has to come before the size is taken, as the compressor's last bytes reach body
        // only then.
        if (!WriteBody(*this, deflate) || !deflate.Close())
            return false;
    } else if (!WriteBody(*this, body)) {
        return false;
    }
    return stream.WriteValue(uint64_t(body.GetSize())) && body.Rewind() && stream.CopyFrom(body, -1);
}

}  // namespace Core
