// Package::Load: the package file of core/object/PackageFile.h.
//
// Stored counts are not trusted (see core/reflect/ValueEncoding.h): a body loaded
// into memory bounds every count by its bytes; a body of unknown extent (a
// compressed one, or one read straight from the stream) has its records and
// objects appended as they arrive. Objects are appended as they load, so a
// failed load leaves the objects loaded so far and no empty child slot.
#include <new>
#include <utility>

#include "core/reflect/ClassDesc.h"
#include "core/containers/HashMap.h"
#include "core/compression/InflateStream.h"
#include "core/system/Log.h"
#include "core/io/MemoryStream.h"
#include "core/object/Package.h"
#include "core/object/PackageFile.h"
#include "core/object/SerializeContext.h"
#include "core/reflect/ValueEncoding.h"

namespace {

// A body that follows its header directly is read through this view, which
// knows neither position nor size: nothing is sized from a count before the
// data for it has arrived. The view also keeps the load's contexts off the
// caller's stream.
class DirectBody : public Stream {
public:
    explicit DirectBody(Stream& inner) : inner_(inner) {}
    bool Read(void* buffer, int32_t size, int32_t& transferred) override
    {
        return inner_.Read(buffer, size, transferred);
    }
    uint32_t GetCaps() const override { return CapOpen | CapRead; }

private:
    Stream& inner_;
};

bool CopyStoredBody(Stream& stream, uint64_t size, MemoryStream& body)
{
    if (size > uint64_t(INT32_MAX))
        return false;
    const int64_t left = stream.BytesLeft();
    if (left >= 0 && (int64_t(size) > left || !body.Reserve(int32_t(size))))
        return false;
    return body.CopyFrom(stream, int64_t(size)) && body.Rewind();
}

bool ReadRecords(Stream& body, Array<Core::NameRecord>& records)
{
    uint32_t count = 0;
    if (!body.ReadValue(count) || !ValueEncoding::CountFits(body, count, PackageFile::kMinRecordBytes))
        return false;
    const bool bounded = body.BytesLeft() >= 0;
    if (bounded && !records.Reserve(int32_t(count)))
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        Core::NameRecord record;
        uint32_t freeCount = 0;
        if (!body.ReadValue(record.next) || !body.ReadName(record.base) || !body.ReadValue(freeCount) ||
            !ValueEncoding::CountFits(body, freeCount, 1))
            return false;
        if (bounded && !record.freeNames.Reserve(int32_t(freeCount)))
            return false;
        for (uint32_t k = 0; k < freeCount; ++k) {
            Name name;
            if (!body.ReadName(name) || record.freeNames.Add(name) < 0)
                return false;
        }
        if (records.Add(std::move(record)) < 0)
            return false;
    }
    return true;
}

// Decoding has to reach the end of the compressed data for its check to run.
bool ReachEnd(Stream& body)
{
    uint8_t piece[512];
    for (;;) {
        int32_t got = 0;
        if (!body.Read(piece, int32_t(sizeof(piece)), got))
            return false;
        if (got == 0)
            return true;
    }
}

}  // namespace

namespace Core {

bool Package::Load(Stream& stream)
{
    PackageFile::PackageHeader header;
    if (!stream.ReadExact(&header, sizeof(header)) || header.magic != PackageFile::kMagic)
        return false;
    String nameText;
    if (!nameText.Read(stream))
        return false;
    name = Name::FromString(nameText);

    MemoryStream stored;
    DirectBody direct(stream);
    Stream* body = &direct;
    if (header.sizedBody > 0) {
        uint64_t bodySize = 0;
        if (!stream.ReadValue(bodySize) || !CopyStoredBody(stream, bodySize, stored))
            return false;
        body = &stored;
    }
    const bool compressed = (header.flags & PackageFile::kFlagCompressed) != 0;
    Ref<Stream> inflate;
    if (compressed) {
        void* memory = InflateStream::Allocate();
        if (!memory)
            return false;
        inflate = Ref<Stream>(new (memory) InflateStream(body, Inflate::FormatZlib, false));
        body = inflate.Get();
    }

    SerializeContext recordContext;
    recordContext.version = header.sizedBody;
    body->SetContext(&recordContext);
    Array<NameRecord> records;
    if (!ReadRecords(*body, records))
        return false;
    nameRecords.Swap(records);
    recordIndex.Clear();
    for (int32_t i = 0; i < nameRecords.count; ++i) {
        auto entry = recordIndex.FindOrAdd(nameRecords[i].base);
        if (!entry)
            return false;
        entry.Value() = i;
    }

    SerializeContext objectContext;
    objectContext.version = header.sizedBody;
    hook.Invoke(&objectContext);
    body->SetContext(&objectContext);
    if (!ValueEncoding::CountFits(*body, header.objectCount, PackageFile::kMinObjectBytes))
        return false;
    for (Object* child : children) {
        if (child && child->outer == this)
            child->outer = nullptr;
        if (child)
            child->Release();
    }
    children.Clear();
    if (body->BytesLeft() >= 0 && !children.Reserve(int32_t(header.objectCount)))
        return false;
    for (uint32_t i = 0; i < header.objectCount; ++i) {
        Object* object = nullptr;
        if (!ClassDesc::LoadObject(object, *body, false))
            return false;
        if (!object)
            continue;                                  // its class is not registered
        object->AddRef();
        if (children.Add(object) < 0) {
            object->Release();
            return false;
        }
        object->outer = this;
        object->SetPackage(this);
    }
    if (compressed && !ReachEnd(*body))
        return false;

    // References resolve to top-level objects of this package, the first of a name winning.
    HashMap<Name, Object*> topLevel;
    for (Object* child : children) {
        if (!topLevel.Contains(child->name)) {
            auto entry = topLevel.FindOrAdd(child->name);
            if (!entry)
                return false;
            entry.Value() = child;
        }
    }
    for (const PointerFixup& fixup : objectContext.fixups) {
        if (fixup.package != name) {
            LogLine::Print("error: external packages not implemented");
            continue;
        }
        Object** target = topLevel.FindValue(fixup.object);
        if (!target) {
            LogLine::Printf("object `%s' not found => keeping null pointer", fixup.object.ToString().CStr());
            continue;
        }
        *fixup.destination = *target;
        if (fixup.flags & PointerFixup::kStrong)
            (*target)->AddRef();
        else if (fixup.flags & PointerFixup::kWeak)
            (*target)->AddWeakRef();
    }
    objectContext.loadFinished.Invoke(&objectContext);
    RemoveNullChildren();
    return true;
}

}  // namespace Core
