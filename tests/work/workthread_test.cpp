#include "core/errors.h"
#include "tests/support/printers.h"
#include "tests/work/workitemtesting.h"
#include "work/workthread.h"

#include <QCoreApplication>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

using namespace std::chrono_literals;

namespace {

// Records every completion and the thread it arrived on.
struct Completions {
    void Attach(IWorkItem &Item) {
        Item.SetOnCompleted([this](IWorkItem &Sender) {
            ++Count;
            OnUiThread = OnUiThread && QThread::currentThread() == qApp->thread();
            LastSender = &Sender;
            SucceededSeen = Sender.State().Succeeded();
        });
    }
    int Count = 0;
    bool OnUiThread = true;
    bool SucceededSeen = false;
    IWorkItem *LastSender = nullptr;
};

} // namespace

TEST(WorkThread, CompletionArrivesOnceOnTheUiThreadWithTheFinalState) {
    auto Item = NewWorkItem<TGateWorkItem>(3, false);
    Completions Seen;
    Seen.Attach(*Item);
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Seen.Count == 1; }));
    EXPECT_TRUE(Seen.OnUiThread);
    EXPECT_EQ(Seen.LastSender, Item.get());
    EXPECT_TRUE(Seen.SucceededSeen);
    EXPECT_EQ(Item->State().Percents(), 100);
    EXPECT_FALSE(Item->Started());
    QCoreApplication::processEvents();
    EXPECT_EQ(Seen.Count, 1);
}

TEST(WorkThread, FailureBecomesFailedState) {
    auto Item = NewWorkItem<TGateWorkItem>(3, false);
    Item->FailWith(QStringLiteral("Устройство не отвечает"));
    Completions Seen;
    Seen.Attach(*Item);
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Seen.Count == 1; }));
    EXPECT_FALSE(Item->State().Succeeded());
    EXPECT_EQ(Item->State().FailedInfo(), QStringLiteral("Устройство не отвечает"));
}

TEST(WorkThread, ExecutingTwiceEndsTheFirstRunBeforeTheSecondStarts) {
    auto Item = NewWorkItem<TGateWorkItem>(5, false);
    Completions Seen;
    Seen.Attach(*Item);
    Item->Execute();
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Seen.Count >= 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(Item->Runs, 2);
    EXPECT_EQ(Item->MostRunning, 1) << "two runs overlapped";
    EXPECT_EQ(Seen.Count, 1) << "the superseded run reports nothing";
    EXPECT_TRUE(Item->State().Succeeded());
}

TEST(WorkThread, CancelWaitsAndDeliversTheCompletionInside) {
    auto Item = NewWorkItem<TGateWorkItem>(3, true);
    Completions Seen;
    Seen.Attach(*Item);
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Item->State().IsRunning(); }));
    Item->Cancel();
    EXPECT_EQ(Seen.Count, 1) << "Cancel returned before the completion was delivered";
    EXPECT_TRUE(Item->State().Completed());
    EXPECT_TRUE(Item->State().UserCancelled());
    EXPECT_FALSE(Item->State().Succeeded());
    // The work thread's own stop after the abort has the last word.
    EXPECT_EQ(Item->State().FailedInfo(), QStringLiteral("Операция отменена"));
    EXPECT_EQ(Item->Runs, 1);
    QCoreApplication::processEvents();
    EXPECT_EQ(Seen.Count, 1) << "the queued completion came a second time";

    Item->Open();
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Seen.Count == 2; }));
    EXPECT_TRUE(Item->State().Succeeded()) << "a repeat after a cancel starts clean";
    EXPECT_FALSE(Item->State().UserCancelled());
}

// A cancel that comes after the run has ended finds nothing to stop: the result stays.
TEST(WorkThread, CancelOfAFinishedItemKeepsItsResult) {
    auto Item = NewWorkItem<TGateWorkItem>(2, false);
    Completions Seen;
    Seen.Attach(*Item);
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Seen.Count == 1; }));
    Item->Cancel();
    EXPECT_TRUE(Item->State().Succeeded());
    EXPECT_FALSE(Item->State().UserCancelled());
    EXPECT_EQ(Item->State().Text(), QStringLiteral("Операция выполнена успешно"));
    EXPECT_EQ(Item->State().FailedInfo(), QString());
    EXPECT_EQ(Seen.Count, 1);
}

// A cancel that comes before the work body reaches its Start (still reading a file, say) holds
// for the whole run instead of being wiped by the Start.
TEST(WorkThread, CancelBeforeTheBodyStartsHoldsForTheRun) {
    auto Item = NewWorkItem<TGateWorkItem>(3, false);
    Item->HoldStart();
    Completions Seen;
    Seen.Attach(*Item);
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Item->Runs == 1; }));
    std::thread Opener([&Item] {
        while (Item->State().Text() != QStringLiteral("Операция отменяется..."))
            std::this_thread::sleep_for(1ms);
        Item->OpenStart();
    });
    Item->Cancel();
    Opener.join();
    EXPECT_EQ(Seen.Count, 1);
    EXPECT_FALSE(Item->State().Succeeded());
    EXPECT_TRUE(Item->State().UserCancelled());
    EXPECT_EQ(Item->State().ItemNumber(), 0) << "the run went on after the cancel";

    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Seen.Count == 2; }));
    EXPECT_TRUE(Item->State().Succeeded()) << "the cancel outlived its run";
}

TEST(WorkThread, CancelOfAnIdleItemReturnsAtOnce) {
    auto Item = NewWorkItem<TGateWorkItem>();
    Completions Seen;
    Seen.Attach(*Item);
    Item->Cancel();
    EXPECT_EQ(Seen.Count, 0);
    EXPECT_EQ(Item->State().Text(), QStringLiteral("Операция отменяется..."));
}

TEST(WorkThread, LastHolderLettingGoWaitsForTheThread) {
    auto Item = NewWorkItem<TGateWorkItem>(3, true);
    auto *Raw = Item.get();
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Raw->State().IsRunning(); }));
    std::thread Opener([Raw] {
        std::this_thread::sleep_for(20ms);
        Raw->Open();
    });
    IWorkItemPtr Holder = std::move(Item);
    Holder.reset();
    Opener.join();
    // The completion event of the destroyed item must find nobody to call.
    QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(WorkThread, CompletionHandlerMayReleaseTheItem) {
    IWorkItemPtr Holder = NewWorkItem<TGateWorkItem>(2, false);
    bool Called = false;
    Holder->SetOnCompleted([&](IWorkItem &Sender) {
        Called = Sender.State().Succeeded();
        Holder.reset();
    });
    Holder->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Called; }));
    EXPECT_EQ(Holder, nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// The UI thread renames an item while its body reads the name for its log lines. Each name is
// built at run time, so an unguarded rename frees the text a racing read is still copying (the
// address sanitizer sees that; the thread sanitizer cannot see the assignment inside Qt).
TEST(WorkThread, RenamingWhileTheBodyReadsTheName) {
    class TNameReader : public TWorkThread {
    public:
        std::atomic<bool> Stop{false};
        std::atomic<int> Reads{0};
        std::atomic<int> Strange{0};

    protected:
        void DoExecute() override {
            while (!Stop) {
                if (!Name().startsWith(QStringLiteral("Запись ")))
                    ++Strange;
                ++Reads;
            }
        }
    };
    auto Item = NewWorkItem<TNameReader>();
    Item->SetName(QStringLiteral("Запись 0"));
    Item->Execute();
    ASSERT_TRUE(WaitUntil([&] { return Item->Reads > 0; }));
    for (int Round = 1; Round <= 20000; ++Round)
        Item->SetName(QStringLiteral("Запись %1").arg(Round));
    Item->Stop = true;
    Item->WaitForThread();
    EXPECT_EQ(Item->Strange, 0);
}
