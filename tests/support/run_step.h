// Runs one step of the program the way the run sequence does: an early
// ending that the step comes to (an error box, the menu's quit) gets the
// closing screen there and then, which ends the program with a ProgramEnd.
// What the step gave is returned otherwise.
#pragma once

#include <type_traits>
#include <variant>

#include "run/run.h"
#include "state/endings.h"
#include "state/own_listing.h"

template <class Step> auto run_step(Step step, OwnListing& listing) {
    auto result = step();
    if constexpr (std::is_same_v<decltype(result), ClosingEnding>) {
        if (result.outcome != outcome_completed) finish_run(result.outcome, listing);
    } else {
        if (const ClosingEnding* ending = std::get_if<ClosingEnding>(&result))
            finish_run(ending->outcome, listing);
    }
    return result;
}

template <class Step> auto run_step(Step step) {
    OwnListing listing;
    return run_step(step, listing);
}
