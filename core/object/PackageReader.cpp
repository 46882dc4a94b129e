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

// Every failure of a load logs one reason through this, as the decoders do.
bool LoadFailed(const char* reason)
{
    LogLine::Printf("Package::Load: %s", reason);
    return false;
}

// One load, as its stages. Each stage returns false after logging why; the
// package keeps what the stages before had changed.
class PackageLoad {
public:
    PackageLoad(Core::Package& package, Stream& stream) : package_(package), stream_(stream), direct_(stream) {}

    bool Run()
    {
        return ReadHeader() && OpenBody() && ReadNameRecords() && ReadObjects() && ResolvePointers();
    }

private:
    // The header and the package's name, which the package takes at once.
    bool ReadHeader()
    {
        if (!stream_.ReadExact(&header_, sizeof(header_)))
            return LoadFailed("truncated header");
        if (header_.magic != PackageFile::kMagic)
            return LoadFailed("not a package file");
        String nameText;
        if (!nameText.Read(stream_))
            return LoadFailed("truncated name");
        package_.name = Name::FromString(nameText);
        return true;
    }

    // A sized body is loaded into memory first; a compressed one is read
    // through an inflating stream over that or over the direct body.
    bool OpenBody()
    {
        if (header_.sizedBody > 0) {
            uint64_t bodySize = 0;
            if (!stream_.ReadValue(bodySize) || !CopyStoredBody(stream_, bodySize, stored_))
                return LoadFailed("body size beyond the data");
            body_ = &stored_;
        }
        if (header_.flags & PackageFile::kFlagCompressed) {
            void* memory = InflateStream::Allocate();
            if (!memory)
                return LoadFailed("no memory for the decompressor");
            inflate_ = Ref<Stream>(new (memory) InflateStream(body_, Inflate::FormatZlib, false));
            body_ = inflate_.Get();
        }
        return true;
    }

    bool ReadNameRecords()
    {
        recordContext_.version = header_.sizedBody;
        body_->SetContext(&recordContext_);
        Array<Core::NameRecord> records;
        if (!ReadRecords(*body_, records))
            return LoadFailed("bad name records");
        package_.nameRecords.Swap(records);
        package_.recordIndex.Clear();
        for (int32_t i = 0; i < package_.nameRecords.count; ++i) {
            auto entry = package_.recordIndex.FindOrAdd(package_.nameRecords[i].base);
            if (!entry)
                return LoadFailed("no memory for the name records");
            entry.Value() = i;
        }
        return true;
    }

    // The package's hook sees the object context before any object; the old
    // top-level objects are released before the first new one arrives.
    bool ReadObjects()
    {
        objectContext_.version = header_.sizedBody;
        package_.hook.Invoke(&objectContext_);
        body_->SetContext(&objectContext_);
        if (!ValueEncoding::CountFits(*body_, header_.objectCount, PackageFile::kMinObjectBytes))
            return LoadFailed("object count beyond the data");
        ReleaseTopLevelObjects();
        if (body_->BytesLeft() >= 0 && !package_.children.Reserve(int32_t(header_.objectCount)))
            return LoadFailed("no memory for the objects");
        for (uint32_t i = 0; i < header_.objectCount; ++i) {
            if (!ReadObject())
                return false;
        }
        if (inflate_ && !ReachEnd(*body_))
            return LoadFailed("damaged compressed body");
        return true;
    }

    void ReleaseTopLevelObjects()
    {
        for (Core::Object* child : package_.children) {
            if (child && child->outer == &package_)
                child->outer = nullptr;
            if (child)
                child->Release();
        }
        package_.children.Clear();
    }

    // An object whose class is not registered was skipped and takes no slot.
    bool ReadObject()
    {
        Core::Object* object = nullptr;
        if (!ClassDesc::LoadObject(object, *body_, false))
            return LoadFailed("bad object");
        if (!object)
            return true;
        object->AddRef();
        if (package_.children.Add(object) < 0) {
            object->Release();
            return LoadFailed("no memory for the objects");
        }
        object->outer = &package_;
        object->SetPackage(&package_);
        return true;
    }

    // References resolve to top-level objects of this package, the first of a
    // name winning; a reference to another package keeps its field as it is.
    bool ResolvePointers()
    {
        HashMap<Name, Core::Object*> topLevel;
        for (Core::Object* child : package_.children) {
            if (topLevel.Contains(child->name))
                continue;
            auto entry = topLevel.FindOrAdd(child->name);
            if (!entry)
                return LoadFailed("no memory for the references");
            entry.Value() = child;
        }
        for (const PointerFixup& fixup : objectContext_.fixups) {
            if (fixup.package != package_.name) {
                LogLine::Print("error: external packages not implemented");
                continue;
            }
            Core::Object** target = topLevel.FindValue(fixup.object);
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
        objectContext_.loadFinished.Invoke(&objectContext_);
        package_.RemoveNullChildren();
        return true;
    }

    Core::Package& package_;
    Stream& stream_;
    PackageFile::PackageHeader header_ = {};
    MemoryStream stored_;
    DirectBody direct_;
    Stream* body_ = &direct_;
    Ref<Stream> inflate_;
    SerializeContext recordContext_;
    SerializeContext objectContext_;
};

}  // namespace

namespace Core {

bool Package::Load(Stream& stream) { return PackageLoad(*this, stream).Run(); }

}  // namespace Core
