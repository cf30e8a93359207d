// Walks a snapshot of a listener list, passing over listeners removed from
// the live list meanwhile; listeners added meanwhile are not visited.
#pragma once

#include "TovraImageFile/TovraImageFileCommon/Models/Require.h"

#include <algorithm>
#include <cstddef>
#include <vector>

template <class Listener>
class ListenerIterator {
public:
    explicit ListenerIterator(const std::vector<Listener*>& listeners)
        : mListeners(listeners), mSnapshot(listeners)
    {
    }

    bool hasMore()
    {
        skipRemoved();
        return mCursor < mSnapshot.size();
    }

    Listener* next()
    {
        TOVRA_REQUIRE(hasMore());
        Listener* pListener = mSnapshot[mCursor++];
        TOVRA_REQUIRE(pListener != NULL);
        skipRemoved();
        return pListener;
    }

private:
    void skipRemoved()
    {
        while (mCursor < mSnapshot.size()
               && std::find(mListeners.begin(), mListeners.end(), mSnapshot[mCursor]) == mListeners.end())
            ++mCursor;
    }

    const std::vector<Listener*>& mListeners;
    std::vector<Listener*> mSnapshot;
    std::size_t mCursor = 0;
};
