// The hand-off between the threads of the block pipeline: each party waits
// on a word of its own and is woken alone. The reader waits on a slot's word
// for the slot to be freed, the consumer on another of the slot's for its
// block to be converted, and a change wakes only the one that waits on that
// word, never every thread of the pipeline. The workers share one word: a
// block read wakes one of those asleep, and whichever worker comes to the
// block first takes it, so no block waits for a worker that is asleep while
// another is awake.
//
// A waiter looks at the word again and again for a short while first, since
// a block takes tens of microseconds and the change mostly comes sooner than
// sleeping and being woken would take; then it sleeps on the word itself
// (std::atomic wait, a futex), which cannot miss a change: it sleeps only
// while the word still holds the value it last saw. Between two looks it
// pauses twice: a change is seen at most one pause later, and the waiting
// costs half the loads and instructions. (With four pauses, 10 workers
// were 3% slower.)
#pragma once

#include <atomic>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using HandoffWord = std::atomic<uint32_t>;

// Waits until `ready` holds for the value of `word`; that value. While it
// looks, before it sleeps, it calls `meanwhile` at every fourth look: work
// the waiter can do instead of standing idle, which returns true when it
// did some, and the looks then start over.
template <class Ready, class Meanwhile>
uint32_t await_word(const HandoffWord& word, Ready ready, Meanwhile meanwhile) {
    constexpr int looks = 1024, pauses_per_look = 2;
    for (int i = 0; i < looks; ++i) {
        uint32_t value = word.load();
        if (ready(value)) return value;
        if (i % 4 == 0 && meanwhile()) {
            i = -1;
            continue;
        }
#if defined(__SSE2__)
        for (int k = 0; k < pauses_per_look; ++k)
            _mm_pause();
#endif
    }
    for (;;) {
        uint32_t value = word.load();
        if (ready(value)) return value;
        word.wait(value);
    }
}

// The same with nothing to do meanwhile.
template <class Ready> uint32_t await_word(const HandoffWord& word, Ready ready) {
    return await_word(word, ready, [] { return false; });
}

// Gives `word` a new value and wakes whoever waits on it.
inline void publish_word(HandoffWord& word, uint32_t value) {
    word.store(value);
    word.notify_all();
}

// For a word that the idle parties of one role share, whose value only
// tells that something changed (what changed they read elsewhere): a
// change that one of them can take up wakes one sleeper, and one that
// concerns them all (the end) wakes them all.
inline void signal_one(HandoffWord& word) {
    word.fetch_add(1);
    word.notify_one();
}
inline void signal_all(HandoffWord& word) {
    word.fetch_add(1);
    word.notify_all();
}
