#pragma once

// The pluggable device search: one search object per serial port, each on a thread of its own,
// polled by the search page. The page knows only ISearchDevice and a factory.

#include "core/log.h"
#include "work/workthread.h"

#include <QString>
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

// Where a found device answers: the port's number, the rate and the time-out to use with it.
struct TSearchParamsRec {
    int PortNumber = 0;
    int Baudrate = 0; // bits per second
    int Timeout = 0;  // ms
};

// What the search on one port has come to.
struct TSearchState {
    bool Finished = false;
    bool Succeded = false;
    // Progress or result, shown in the device column.
    QString Text;
    // The model number the found device reported.
    int DeviceID = 0;
};

class TSearchParams {
public:
    TSearchParams() = default;
    explicit TSearchParams(const TSearchParamsRec &AParams)
        : FParams(AParams) {}

    TSearchParamsRec FParams;
};

// An owning list of search results in the order they were added.
class TSearchParamsList {
public:
    TSearchParamsList() = default;
    TSearchParamsList(const TSearchParamsList &) = delete;
    TSearchParamsList &operator=(const TSearchParamsList &) = delete;

    TSearchParams *Add(const TSearchParamsRec &AParams);
    void Clear() { FItems.clear(); }
    int Count() const { return static_cast<int>(FItems.size()); }
    TSearchParams *Items(int Index) const { return FItems.at(static_cast<size_t>(Index)).get(); }
    // The first item on this port, or nullptr.
    TSearchParams *FindByPortNumber(int AValue) const;

private:
    std::vector<std::unique_ptr<TSearchParams>> FItems;
};

// The search for a device on one port. Search starts it on a thread of its own and returns at
// once; GetState and GetParams may be read from any thread meanwhile; Stop ends it and waits.
// A search never raises into its caller: everything it finds out is in its state.
class ISearchDevice {
public:
    virtual ~ISearchDevice() = default;
    virtual void Search() = 0;
    virtual void Stop() = 0;
    virtual TSearchState GetState() const = 0;
    // After a successful search Baudrate is the rate at which the device answered.
    virtual TSearchParamsRec GetParams() const = 0;
    virtual void SetParams(const TSearchParamsRec &Value) = 0;
    // The rates tried, in order.
    virtual std::vector<int> GetBaudrates() const = 0;
};

using ISearchDevicePtr = std::shared_ptr<ISearchDevice>;

// Stops every search at the same time and returns when all have ended: each Stop waits for its
// attempt to end, and one after the other would add those waits up.
void StopSearches(const std::vector<ISearchDevicePtr> &Searches);

// Makes the search objects of one kind of device; the search page holds one.
class TSearchDeviceFactory {
public:
    virtual ~TSearchDeviceFactory() = default;
    virtual ISearchDevicePtr Instance() const = 0;
};

using TSearchDeviceFactoryPtr = std::shared_ptr<const TSearchDeviceFactory>;

// What the searches share: the thread, the state behind a lock and the loop over the rates.
// A subclass says what one attempt at one rate is (Attempt) and how to break into a running
// one (Interrupt); its destructor must call Stop, so that the thread never outlives it.
//
// The loop: before each rate a stop request ends the search with "Поиск отменен"; the state
// text reads "Поиск: <rate>" during the attempt. A failed attempt of the system's exception
// family only moves on to the next rate; after the last one the row is not found, with the
// message of a cancel or of a port that cannot be opened, otherwise "Не найдено". Anything
// else that goes wrong ends the search at once as not found, with its message.
class TRateSearchDevice : public ISearchDevice {
public:
    TRateSearchDevice(const TRateSearchDevice &) = delete;
    TRateSearchDevice &operator=(const TRateSearchDevice &) = delete;

    void Search() override;
    void Stop() override;
    TSearchState GetState() const override;
    TSearchParamsRec GetParams() const override;
    void SetParams(const TSearchParamsRec &Value) override;
    std::vector<int> GetBaudrates() const override { return FBaudrates; }

protected:
    explicit TRateSearchDevice(const QString &ALoggerName);
    ~TRateSearchDevice() override;

    // One try at one rate on the search thread: the text of the found device (after the rate
    // and ", "), or an exception. DeviceID is set when the device reports its model.
    virtual QString Attempt(const TSearchParamsRec &Params, int Baudrate, int &DeviceID) = 0;
    // From the thread that calls Stop: makes a running attempt end soon.
    virtual void Interrupt() {}
    // On the caller's thread, before the stored parameters change.
    virtual void ParamsChanged(const TSearchParamsRec &) {}
    // Raises the abort "Поиск отменен" once Stop was called; for attempts that have just reset
    // what Interrupt acts on.
    void CheckCancel() const;

    std::vector<int> FBaudrates;
    TLogger FLogger;

private:
    void SearchProc();
    // The outcome of an attempt that failed at rate Index.
    void AttemptFailed(size_t Index, const std::exception &Error);
    void SetText(const QString &Text);
    void Finish(bool Succeded, const QString &Text);

    // Guards FParams and FState, which the search thread writes while the page reads them.
    mutable std::mutex FLock;
    TSearchParamsRec FParams;
    TSearchState FState;
    std::unique_ptr<TNotifyThread> FThread;
    std::atomic<bool> FCancel{false};
};
