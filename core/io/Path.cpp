/*
 * Rewrites path text into one normal form and builds joining, extension, drive and relative-path
 * operations on it. Normalize runs the helper passes in a fixed order: separators and dots, slash
 * runs, the two ends, parent folds, then the drive letter. Later passes look only for '/', so
 * backslashes must be converted first. Operations that splice text normalize again, because a join
 * can create new "/../" or "/.." sequences; Append relies on this to step up a directory.
 */
#include "core/io/Path.h"

namespace {

bool IsQuote(char c) { return c == '"' || c == '\''; }

// Index of the nearest '/' or ':' at or before from, or -1.
int32_t FindSeparatorBack(const String& text, int32_t from)
{
    for (int32_t i = from; i >= 0; --i)
        if (text.At(i) == '/' || text.At(i) == ':')
            return i;
    return -1;
}

void RemoveDotSegments(String& text)
{
    text.ReplaceAll('\\', '/');
    // Neighbouring matches share a slash, as in "a/././b", so one replacement can leave a new
    // "/./" behind.
    while (text.Find("/./") >= 0)
        text.ReplaceAll("/./", "/");
    while (text.StartsWith("./"))
        text.Erase(0, 2);
}

// The first run of slashes keeps up to two, so that a leading "//" survives;
// every later run becomes one slash.
void CollapseSlashRuns(String& text)
{
    int32_t keep = 2;
    for (int32_t i = 0; i < text.Length(); ++i) {
        if (text.At(i) != '/')
            continue;
        int32_t end = i;
        while (end < text.Length() && text.At(end) == '/')
            ++end;
        if (end - i > keep)
            text.Erase(i + keep, end - i - keep);
        // Moves to the last slash kept, so that the loop's own increment lands on the first byte
        // after the run.
        i += (end - i < keep ? end - i : keep) - 1;
        keep = 1;
    }
}

// Whitespace, enclosing quote pairs and trailing slashes, until none is left.
void StripEnds(String& text)
{
    for (;;) {
        text.Trim();
        const int32_t length = text.Length();
        if (length == 0)
            return;
        bool unquoted = false;
        // The length test keeps a lone quote character from being taken as both ends of a pair.
        if (length >= 2 && IsQuote(text.At(0)) && text.At(length - 1) == text.At(0)) {
            text.Erase(length - 1, 1);
            text.Erase(0, 1);
            unquoted = true;
        }
        const int32_t n = text.Length();
        // Keeps "/" and drive roots such as "c:/". After a removal the loop starts over, since the
        // slash may have hidden more whitespace or quotes: "'a/ '" needs several rounds to become
        // "a".
        if (n > 1 && text.At(n - 1) == '/' && text.At(n - 2) != ':') {
            text.Erase(n - 1, 1);
            continue;
        }
        if (!unquoted)
            return;
    }
}

// Whether the component ending just before end can be folded away by a
// following "..": a name, even one that ends in '.' ("x."), but no empty
// component, drive and no "..", "." or other run of dots only.
bool IsFoldableComponent(const String& text, int32_t end)
{
    // Without a separator the search gives -1, so the component starts at 0. An empty one, as
    // between the slashes of "//", has start equal to end.
    const int32_t start = FindSeparatorBack(text, end - 1) + 1;
    if (start == end)
        return false;
    for (int32_t i = start; i < end; ++i)
        if (text.At(i) != '.')
            return true;
    return false;
}

// "name/../" disappears wherever name is foldable; the passes repeat while
// they fold anything, so "a/b/../../c" becomes "c".
void FoldParentSegments(String& text)
{
    for (bool folded = true; folded;) {
        folded = false;
        // The search starts at 1 because a match at 0 has no name before it. In "a/b/../../c" the
        // hit at 3 removes five bytes from 2 on, leaving "a/../c"; the next search starts at 2 and
        // misses the match at 1, which the following pass folds.
        for (int32_t hit = text.Find("/../", 1); hit >= 0; hit = text.Find("/../", hit)) {
            if (!IsFoldableComponent(text, hit)) {
                ++hit;
                continue;
            }
            const int32_t start = FindSeparatorBack(text, hit - 1) + 1;
            text.Erase(start, hit + 4 - start);
            hit = start;
            folded = true;
        }
    }
}

void FoldTrailingDots(String& text)
{
    while (text.EndsWith("/."))
        text.Erase(text.Length() - 2, 2);
    while (text.EndsWith("/..")) {
        // The last byte of the component before "/..": in "a/b/.." the length is 6 and q is 2, the
        // 'b'. Erasing after the separator at 1 leaves "a/". For "/.." q is -1 and the text stays.
        const int32_t q = text.Length() - 4;
        if (q < 0 || !IsFoldableComponent(text, q + 1))
            return;
        const int32_t separator = FindSeparatorBack(text, q);
        // The component was the whole path, so "a/.." becomes the empty path.
        if (separator < 0) {
            text.Clear();
            return;
        }
        text.Erase(separator + 1);
    }
}

void LowerDriveLetter(String& text)
{
    // Only a single letter followed by ":/" counts; "C:x" keeps its case.
    if (text.Length() > 2 && text.At(1) == ':' && text.At(2) == '/' && text.At(0) >= 'A' && text.At(0) <= 'Z') {
        const char lower[2] = {char(text.At(0) - 'A' + 'a'), 0};
        text.Erase(0, 1);
        text.Insert(lower, 0);
    }
}

// Just after the last '/' before end, or 0.
int32_t AfterLastSlashBefore(const String& text, int32_t end)
{
    for (int32_t i = end - 1; i >= 0; --i)
        if (text.At(i) == '/')
            return i + 1;
    return 0;
}

int32_t CountSlashes(const String& text, int32_t from)
{
    int32_t count = 0;
    for (int32_t i = from; i < text.Length(); ++i)
        count += text.At(i) == '/';
    return count;
}

}  // namespace

Path::Path(const String& text) : text_(text) { Normalize(); }

Path& Path::operator=(const String& text)
{
    text_ = text;
    return Normalize();
}

Path& Path::Normalize()
{
    // Most paths are normal already; their block stays shared with the source.
    RemoveDotSegments(text_);
    CollapseSlashRuns(text_);
    StripEnds(text_);
    if (text_.IsEmpty())
        return *this;
    FoldParentSegments(text_);
    FoldTrailingDots(text_);
    LowerDriveLetter(text_);
    return *this;
}

Path& Path::Append(const Path& component)
{
    // The component is already in normal form, so it is taken as it is. Adding a '/' here would
    // turn a relative component into an absolute one.
    if (IsEmpty()) {
        text_ = component.text_;
        return *this;
    }
    if (component.IsEmpty())
        return *this;
    if (!text_.EndsWith('/') && !component.text_.StartsWith('/'))
        text_ += '/';
    text_ += component.text_;
    return Normalize();
}

Path& Path::Append(const String& component) { return Append(Path(component)); }

void Path::SetExtension(const String& extension)
{
    const int32_t dot = FindExtensionDot();
    if (extension.IsEmpty()) {
        if (dot >= 0)
            text_.Erase(dot);
        Normalize();
        return;
    }
    // "bin" and ".bin" give the same result: the existing dot is kept or one is added, and only
    // the bare extension follows it.
    const String bare = extension.At(0) == '.' ? extension.Mid(1) : extension;
    if (dot < 0)
        text_ += '.';
    else
        text_.Erase(dot + 1);
    text_ += bare;
    Normalize();
}

String Path::GetExtension() const
{
    const int32_t dot = FindExtensionDot();
    return dot >= 0 ? text_.Mid(dot + 1) : String();
}

String Path::GetFileName() const
{
    // The parent is found by folding: "a/b.txt" joined with ".." becomes "a/", and the path
    // relative to that is "b.txt". A path of one name has an empty parent and comes back
    // unchanged.
    Path parent(*this);
    parent.Append(String(".."));
    Path name(*this);
    name.MakeRelativeTo(parent);
    return name.text_;
}

bool Path::MakeRelativeTo(const Path& base)
{
    // A normal path can still lose a trailing slash that a fold left ("a/").
    const Path normalBase(base.text_);
    const String& from = normalBase.text_;
    int32_t i = 0;
    // Compares byte by byte, so the common part may end inside a name; the else branch below moves
    // back to the start of that component. For "a/bc" against "a/bd" the match ends at 3 and i
    // becomes 2, giving "../bc".
    while (i < Length() && i < from.Length() && text_.At(i) == from.At(i))
        ++i;
    int32_t erase = i;
    if (i == from.Length() && i < Length() && text_.At(i) == '/') {
        erase = i + 1;  // the base is a whole directory of this path
    } else {
        i = AfterLastSlashBefore(text_, i);
        erase = i;
    }
    // One step up for each base component not shared: "a/b/c" against "a/x/y" leaves "x/y", one
    // slash plus one, giving "../../b/c". Equal paths "a/b" give "../b".
    const int32_t up = CountSlashes(from, i) + (i < from.Length() ? 1 : 0);
    text_.Erase(0, erase);
    for (int32_t n = 0; n < up; ++n)
        text_.Insert("../", 0);
    Normalize();
    return true;
}

bool Path::MakeAbsolute(const Path& base)
{
    if (IsAbsolute())
        return true;
    Path absolute(base);
    const int32_t colon = FindDriveColon();
    // The path's drive moves in front of a base that has none: "c:a" under "/x" becomes "c:/x"
    // joined with "a", so "c:/x/a".
    if (base.FindDriveColon() < 0 && colon >= 0) {
        absolute = text_.Left(colon + 1) + absolute.text_;
        text_.Erase(0, colon + 1);
    }
    absolute.Append(*this);
    text_ = absolute.text_;
    return true;
}

bool Path::IsAbsolute() const { return text_.StartsWith('/') || text_.Find(":/") >= 0; }

int32_t Path::FindDriveColon() const
{
    for (int32_t i = 0; i < Length(); ++i) {
        const char c = text_.At(i);
        if (c == ':')
            return i;
        if (c == '.' || c == '/')
            return -1;
    }
    return -1;
}

String Path::GetDrive() const
{
    // A colon at 0 has no bytes before it, so the drive is empty although HasDrive is true.
    const int32_t colon = FindDriveColon();
    return colon > 0 ? text_.Left(colon) : String();
}

void Path::RemoveDrive()
{
    const int32_t colon = FindDriveColon();
    if (colon >= 0)
        text_.Erase(0, colon + 1);
    // Text after the drive can become a removable prefix: "c:./a" leaves "./a", which normalizes
    // to "a".
    Normalize();
}

int32_t Path::FindExtensionDot() const
{
    for (int32_t i = Length() - 1; i >= 0; --i) {
        const char c = text_.At(i);
        if (c == '/' || c == ':' || c == '\\')
            return -1;
        // A dot that begins a component is part of its name, so ".profile" and "dir/.x" have no
        // extension.
        if (c == '.' && i > 0 && text_.At(i - 1) != '/' && text_.At(i - 1) != '\\')
            return i;
    }
    return -1;
}
