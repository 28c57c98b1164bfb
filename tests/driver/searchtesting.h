#pragma once

// Driving one search object as the search page does: parameters, start, polling.
#include "driver/searchdevice.h"

#include <chrono>
#include <thread>

inline void StartSearch(ISearchDevice &Search, int PortNumber, int Timeout = 1000) {
    TSearchParamsRec Params;
    Params.PortNumber = PortNumber;
    Params.Timeout = Timeout;
    Search.SetParams(Params);
    Search.Search();
}

inline TSearchState WaitFinished(const ISearchDevice &Search) {
    for (;;) {
        const TSearchState State = Search.GetState();
        if (State.Finished)
            return State;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}
