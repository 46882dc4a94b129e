#include "script/compiler/CompilerRecords.h"

bool GlobalDtorRing::PushFront(uint32_t word)
{
    if (count_ == words_.count) {
        // Rotate the first word to index 0, then grow behind the words.
        Array<uint32_t> rotated;
        const int32_t capacity = count_ > 1 ? count_ * 3 / 2 : count_ + 1;
        if (!rotated.Resize(capacity))
            return false;
        for (int32_t i = 0; i < count_; ++i)
            rotated[i] = At(i);
        words_.Swap(rotated);
        start_ = 0;
    }
    start_ = (start_ + words_.count - 1) % words_.count;
    words_[start_] = word;
    ++count_;
    return true;
}
