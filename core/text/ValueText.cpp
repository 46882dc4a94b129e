#include "core/text/ValueText.h"

#include "core/io/Stream.h"
#include "core/text/StringBuilder.h"

namespace {

// One Write for the whole text, so a short transfer is a failure of the value.
bool WriteText(Stream& stream, StringBuilder& text)
{
    const StringView view = text.GetView();
    int32_t transferred = 0;
    return stream.Write(view.text, view.length, transferred) && transferred == view.length;
}

}  // namespace

bool WriteIntText(Stream& stream, const int32_t* value)
{
    StringBuilder text;
    text.Format("%d", *value);
    return WriteText(stream, text);
}

bool WriteFloatText(Stream& stream, const float* value)
{
    StringBuilder text;
    text.Format("%g", double(*value));
    return WriteText(stream, text);
}
