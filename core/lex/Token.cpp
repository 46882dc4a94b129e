/*
 * Keeps a token's text, closing NUL and length in step, and turns keywords and literals into names
 * by changing the kind alone.
 */
#include "core/lex/Token.h"

#include <cstring>

double Token::Double() const
{
    double result;
    std::memcpy(&result, &value, sizeof(result));
    return result;
}

// The buffer always ends in a NUL, so the text can be handed out at any time.
void Token::AppendText(char c)
{
    // Room for the new character and the NUL: length 3 needs 5 slots and becomes 4. If growing
    // fails, the character is dropped.
    const int32_t count = length + 2;
    if (count > buffer.SlotCount() && !buffer.Grow(count))
        return;
    buffer.items[length] = c;
    buffer.items[length + 1] = '\0';
    buffer.count = count;
    length = count - 1;
}

void Token::SetTextGrowing(const char* text, int32_t byteCount)
{
    buffer.Clear();
    length = 0;
    // Cleared first, so a failed reserve leaves an empty token, not the old text.
    if (byteCount <= 0 || !buffer.Reserve(byteCount + 1))
        return;
    std::memcpy(buffer.items, text, size_t(byteCount));
    buffer.items[byteCount] = '\0';
    buffer.count = byteCount + 1;
    length = byteCount;
}

void Token::KeywordToIdentifier()
{
    if (IsKeyword())
        kind = TokenIdentifier;
}

void Token::ToIdentifier()
{
    if (IsKeyword() || kind == TokenString || kind == TokenChar)
        kind = TokenIdentifier;
}

bool Token::IsNameLike() const
{
    return kind == TokenIdentifier || kind == TokenString || kind == TokenChar || IsKeyword();
}
