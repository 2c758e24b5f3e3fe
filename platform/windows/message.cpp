// Message queues: posting, sending (also between threads), the message loop
// and timers, and the reading turn on the display (the threading rule is
// stated in x11_windows.h).
#include "winbase.h"
#include "x11.h"
#include "x11_windows.h"

#include <algorithm>
#include <sys/syscall.h>
#include <unistd.h>

namespace platform::win {

State& S() {
    static State* state = new State;
    return *state;
}

DWORD CurrentThreadId() {
    thread_local DWORD id = DWORD(syscall(SYS_gettid));
    return id;
}

namespace {

// Marks the thread's queue dead when the thread ends, so that nobody waits
// for it any more.
struct QueueOwner {
    std::shared_ptr<ThreadQueue> queue;
    ~QueueOwner() {
        if (!queue)
            return;
        std::deque<std::shared_ptr<SentMessage>> pending;
        {
            std::lock_guard<std::mutex> guard(S().lock);
            queue->alive = false;
            pending.swap(queue->incoming);
            queue->timers.clear();
            S().queues.erase(queue->threadId);
        }
        for (auto& sent : pending)
            Complete(sent, 0);
    }
};
thread_local QueueOwner tQueueOwner;

bool InRange(UINT message, UINT filterMin, UINT filterMax) {
    if (filterMin == 0 && filterMax == 0)
        return true;
    return message >= filterMin && message <= filterMax;
}

bool MatchesWindowLocked(HWND msgWindow, HWND filter) {
    if (filter == nullptr)
        return true;
    if (filter == reinterpret_cast<HWND>(-1))
        return msgWindow == nullptr;
    return msgWindow && IsDescendantLocked(filter, msgWindow);
}

// Gives the reading turn up when the calling thread has it, whenever a wait
// loop returns.
struct ReadingTurn {
    ~ReadingTurn() { LeaveReadingLocked(); }
};

// With the turn taken: reads the display, blocking until an event comes,
// the reader is woken or the deadline passed; handles what was read at once.
void ReadAsReaderLocked(std::unique_lock<std::mutex>& lk, Clock::time_point deadline) {
    State& s = S();
    s.reader = CurrentThreadId();
    s.readerWoken = false;
    lk.unlock();
    bool timed = deadline != Clock::time_point::max();
    if (timed)
        x11::WakeReaderAt(deadline); // x11 keeps the timer: mostly no system call
    bool markSeen = false;
    x11::EventRead read = x11::ReadEvent(x11::ReadMode::Wait);
    // What came with it is handled in the same turn.
    while (read == x11::EventRead::Handled || read == x11::EventRead::MarkSeen) {
        markSeen = markSeen || read == x11::EventRead::MarkSeen;
        read = x11::ReadEvent(x11::ReadMode::Queued);
    }
    if (timed)
        x11::WakeReaderAt(Clock::time_point::max());
    lk.lock();
    s.readerWoken = false;
    // A mark concerns whoever waits for one, whichever thread that is; a
    // display that broke ends every wait.
    if (markSeen || read == x11::EventRead::Ended)
        for (std::condition_variable* follower : s.followers)
            follower->notify_all();
}

// Reads what the display sent so far, without blocking, unless another
// thread has the turn. False when nothing could be read.
bool DrainLocked(std::unique_lock<std::mutex>& lk) {
    State& s = S();
    DWORD me = CurrentThreadId();
    if ((s.reader != 0 && s.reader != me) || !x11::ConnectionIfOpen())
        return false;
    bool took = s.reader == 0;
    s.reader = me;
    lk.unlock();
    bool markSeen = false;
    x11::EventRead read;
    while ((read = x11::ReadEvent(x11::ReadMode::Poll)) == x11::EventRead::Handled ||
           read == x11::EventRead::MarkSeen)
        markSeen = markSeen || read == x11::EventRead::MarkSeen;
    lk.lock();
    if (markSeen)
        for (std::condition_variable* follower : s.followers)
            follower->notify_all();
    if (took)
        LeaveReadingLocked();
    return true;
}

// Follows the reader: sleeps until woken or the deadline.
void FollowLocked(std::unique_lock<std::mutex>& lk, std::condition_variable& wake,
                  Clock::time_point deadline) {
    State& s = S();
    s.followers.push_back(&wake);
    if (deadline == Clock::time_point::max())
        wake.wait(lk);
    else
        wake.wait_until(lk, deadline);
    std::erase(s.followers, &wake);
}

// A timer of the thread's that is due, as its WM_TIMER message; else the
// time the next one is due goes to `nextDue`.
bool DueTimerLocked(ThreadQueue& q, HWND filter, bool remove, MSG* msg,
                    Clock::time_point* nextDue) {
    Clock::time_point now = Clock::now();
    for (Timer& timer : q.timers) {
        if (!MatchesWindowLocked(timer.hwnd, filter))
            continue;
        if (timer.due <= now) {
            *msg = MSG{};
            msg->hwnd = timer.hwnd;
            msg->message = WM_TIMER;
            msg->wParam = timer.id;
            msg->lParam = reinterpret_cast<LPARAM>(timer.callback);
            msg->time = GetTickCount();
            if (remove)
                timer.due = now + std::chrono::milliseconds(timer.interval);
            q.last = *msg;
            return true;
        }
        *nextDue = std::min(*nextDue, timer.due);
    }
    return false;
}

// Looks for a message; waits when asked to. Returns 1 for a message, 0 for
// WM_QUIT, -1 for an error and 2 when there is none (no wait).
int Fetch(MSG* msg, HWND filter, UINT filterMin, UINT filterMax, bool remove, bool wait) {
    State& s = S();
    std::unique_lock<std::mutex> lk(s.lock);
    if (filter && filter != reinterpret_cast<HWND>(-1) && !FindLocked(filter)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return -1;
    }
    std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
    ReadingTurn turn; // given up on every return, with the lock held
    bool drained = false;
    for (;;) {
        if (!q->incoming.empty()) {
            std::shared_ptr<SentMessage> sent = q->incoming.front();
            q->incoming.pop_front();
            LeaveReadingLocked();
            lk.unlock();
            RunSent(sent);
            lk.lock();
            continue;
        }
        for (std::deque<MSG>* queue : {&q->posted, &q->input}) {
            for (auto it = queue->begin(); it != queue->end(); ++it) {
                if (it->message != WM_QUIT && (!InRange(it->message, filterMin, filterMax) ||
                                               !MatchesWindowLocked(it->hwnd, filter)))
                    continue;
                *msg = *it;
                if (remove)
                    queue->erase(it);
                q->last = *msg;
                return msg->message == WM_QUIT ? 0 : 1;
            }
        }
        if (q->quit || x11::Broken()) {
            // A display that went away ends every loop like a quit message,
            // each time one asks (a dialog's loop inside the main loop
            // included): nothing can be shown or reached any more.
            *msg = MSG{};
            msg->message = WM_QUIT;
            msg->wParam = WPARAM(q->quit ? q->quitCode : 0);
            msg->time = GetTickCount();
            if (remove)
                q->quit = false;
            return 0;
        }
        if (InRange(WM_PAINT, filterMin, filterMax) && NextPaintLocked(q->threadId, filter, msg)) {
            q->last = *msg;
            return 1;
        }
        Clock::time_point nextDue = Clock::time_point::max();
        if (InRange(WM_TIMER, filterMin, filterMax) &&
            DueTimerLocked(*q, filter, remove, msg, &nextDue))
            return 1;
        if (!wait) {
            // A look without waiting still takes in what the display sent.
            if (!drained && DrainLocked(lk)) {
                drained = true;
                continue;
            }
            return 2;
        }
        // What this process drew on window contexts is on the display before
        // the thread sleeps, also from a context that is kept and not
        // released. Then everything is looked at again: the queue was open
        // meanwhile.
        if (AnyPresentQueued()) {
            LeaveReadingLocked();
            lk.unlock();
            PresentQueued(nullptr);
            lk.lock();
            continue;
        }
        // Until the next timer, or until something wakes the queue: whatever
        // adds to it or makes a window need painting wakes it, and so does
        // a display that breaks.
        WaitForWorkLocked(lk, *q, nextDue);
    }
}

} // namespace

std::shared_ptr<ThreadQueue> QueueLocked(DWORD threadId) {
    auto found = S().queues.find(threadId);
    return found == S().queues.end() ? nullptr : found->second;
}

std::shared_ptr<ThreadQueue> CurrentQueueLocked() {
    if (!tQueueOwner.queue) {
        auto queue = std::make_shared<ThreadQueue>();
        queue->threadId = CurrentThreadId();
        S().queues[queue->threadId] = queue;
        tQueueOwner.queue = queue;
    }
    return tQueueOwner.queue;
}

void WakeLocked(ThreadQueue& q) {
    q.wake.notify_all();
    State& s = S();
    if (s.reader == q.threadId && q.threadId != CurrentThreadId() && !s.readerWoken) {
        s.readerWoken = true;
        x11::WakeReader();
    }
}

void WaitForWorkLocked(std::unique_lock<std::mutex>& lk, ThreadQueue& q,
                       Clock::time_point deadline) {
    State& s = S();
    if ((s.reader == 0 || s.reader == q.threadId) && x11::ConnectionIfOpen())
        ReadAsReaderLocked(lk, deadline);
    else
        FollowLocked(lk, q.wake, deadline);
}

void LeaveReadingLocked() {
    State& s = S();
    if (s.reader == CurrentThreadId())
        s.reader = 0;
    // While nobody reads, one of those that wait takes the turn; one that
    // was woken for it and leaves instead passes it on here.
    if (s.reader == 0 && !s.followers.empty())
        s.followers.front()->notify_all();
}

std::shared_ptr<SentMessage> NewSentMessage(SentMessage::Kind kind, HWND hwnd, UINT message,
                                            WPARAM wParam, LPARAM lParam,
                                            std::shared_ptr<ThreadQueue> waiter) {
    auto sent = std::make_shared<SentMessage>();
    sent->kind = kind;
    sent->hwnd = hwnd;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->waiter = std::move(waiter);
    return sent;
}

LRESULT CallProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(S().lock);
        std::shared_ptr<Window> window = FindLocked(hwnd);
        if (!window)
            return 0;
        proc = window->proc;
    }
    return proc ? proc(hwnd, message, wParam, lParam)
                : DefWindowProc(hwnd, message, wParam, lParam);
}

void Complete(const std::shared_ptr<SentMessage>& sent, LRESULT result) {
    {
        std::lock_guard<std::mutex> guard(S().lock);
        sent->done = true;
        sent->result = result;
        if (sent->waiter)
            WakeLocked(*sent->waiter);
    }
    if (sent->remote)
        SendReply(*sent, result);
}

void RunSent(const std::shared_ptr<SentMessage>& sent) {
    LRESULT result = 0;
    if (sent->kind == SentMessage::Kind::Destroy)
        result = DestroyWindow(sent->hwnd);
    else
        result = CallProc(sent->hwnd, sent->message, sent->wParam, sent->lParam);
    Complete(sent, result);
}

void NotifyLocked(const std::shared_ptr<Window>& window, UINT message, WPARAM wParam,
                  LPARAM lParam) {
    std::shared_ptr<ThreadQueue> q = QueueLocked(window->threadId);
    if (!q || !q->alive)
        return;
    q->incoming.push_back(
        NewSentMessage(SentMessage::Kind::Notify, window->hwnd, message, wParam, lParam, nullptr));
    WakeLocked(*q);
}

void PostLocked(const std::shared_ptr<Window>& window, const MSG& msg) {
    std::shared_ptr<ThreadQueue> q = QueueLocked(window->threadId);
    if (!q || !q->alive)
        return;
    q->posted.push_back(msg);
    WakeLocked(*q);
}

void PostInputLocked(const std::shared_ptr<Window>& window, const MSG& msg) {
    std::shared_ptr<ThreadQueue> q = QueueLocked(window->threadId);
    if (!q || !q->alive)
        return;
    q->input.push_back(msg);
    WakeLocked(*q);
}

void WakeOwnerLocked(const Window& window) {
    if (std::shared_ptr<ThreadQueue> q = QueueLocked(window.threadId))
        WakeLocked(*q);
}

// A receiver may send back to this thread while it waits.
bool WaitForAnswerLocked(std::unique_lock<std::mutex>& lk, const std::shared_ptr<SentMessage>& sent,
                         Clock::time_point deadline, bool paint) {
    std::shared_ptr<ThreadQueue> q = sent->waiter;
    ReadingTurn turn; // given up on every return, with the lock held
    while (!sent->done) {
        if (!q->incoming.empty()) {
            std::shared_ptr<SentMessage> other = q->incoming.front();
            q->incoming.pop_front();
            LeaveReadingLocked();
            lk.unlock();
            RunSent(other);
            lk.lock();
            continue;
        }
        MSG paintMessage;
        if (paint && NextPaintLocked(q->threadId, nullptr, &paintMessage)) {
            LeaveReadingLocked();
            lk.unlock();
            DispatchMessage(&paintMessage);
            lk.lock();
            continue;
        }
        if (Clock::now() >= deadline)
            return false;
        // Whatever answers, sends to this thread or needs painting wakes it;
        // the answer from another process is read here when it is this
        // thread's turn.
        WaitForWorkLocked(lk, *q, deadline);
    }
    return true;
}

// Sends to a window of another thread of this process: queued for that
// thread, which runs it in its next wait. False when the deadline passed
// first (the message stays queued and still runs later, as the platform's
// does) or the thread is gone.
bool SendToThreadLocked(std::unique_lock<std::mutex>& lk, const Window& window, UINT message,
                        WPARAM wParam, LPARAM lParam, Clock::time_point deadline, bool paint,
                        LRESULT* result) {
    std::shared_ptr<ThreadQueue> target = QueueLocked(window.threadId);
    if (!target || !target->alive) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return false;
    }
    auto sent = NewSentMessage(SentMessage::Kind::Call, window.hwnd, message, wParam, lParam,
                               CurrentQueueLocked());
    target->incoming.push_back(sent);
    WakeLocked(*target);
    if (!WaitForAnswerLocked(lk, sent, deadline, paint)) {
        SetLastError(ERROR_TIMEOUT);
        return false;
    }
    *result = sent->result;
    return true;
}

} // namespace platform::win

namespace platform::x11 {

using namespace platform::win;

bool ReadEventsUntil(const std::function<bool()>& done, Clock::time_point deadline) {
    std::unique_lock<std::mutex> lk(S().lock);
    ReadingTurn turn;
    std::condition_variable wake; // as a follower
    for (;;) {
        if (done())
            return true;
        if (Clock::now() >= deadline || !ConnectionIfOpen())
            return false;
        DWORD reader = S().reader;
        if (reader == 0 || reader == CurrentThreadId())
            ReadAsReaderLocked(lk, deadline);
        else
            FollowLocked(lk, wake, deadline);
    }
}

void DrainEvents() {
    std::unique_lock<std::mutex> lk(S().lock);
    DrainLocked(lk);
}

} // namespace platform::x11

using namespace platform::win;
namespace x11 = platform::x11;

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    std::unique_lock<std::mutex> lk(S().lock);
    std::shared_ptr<Window> window = FindLocked(hwnd);
    if (!window) {
        lk.unlock();
        if (IsTopLevelValue(hwnd))
            return RemoteSend(hwnd, SentMessage::Kind::Call, message, wParam, lParam, nullptr);
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    if (window->threadId == CurrentThreadId()) {
        lk.unlock();
        return CallProc(hwnd, message, wParam, lParam);
    }
    // Within the process the receiving thread may be busy for as long as it
    // likes; its window going away or the thread ending answers with 0.
    LRESULT result = 0;
    SendToThreadLocked(lk, *window, message, wParam, lParam, Clock::time_point::max(), false,
                       &result);
    return result;
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags,
                           UINT timeoutMs, DWORD_PTR* result) {
    bool paint = (flags & SMTO_BLOCK) == 0;
    std::unique_lock<std::mutex> lk(S().lock);
    std::shared_ptr<Window> window = FindLocked(hwnd);
    LRESULT answer = 0;
    if (!window) {
        lk.unlock();
        if (!IsTopLevelValue(hwnd)) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        bool delivered = false;
        answer = RemoteSend(hwnd, SentMessage::Kind::Call, message, wParam, lParam, &delivered,
                            std::max<UINT>(timeoutMs, 1), paint);
        if (!delivered)
            return 0;
    } else if (window->threadId == CurrentThreadId()) {
        lk.unlock();
        answer = CallProc(hwnd, message, wParam, lParam);
    } else if (!SendToThreadLocked(lk, *window, message, wParam, lParam,
                                   Clock::now() + std::chrono::milliseconds(timeoutMs), paint,
                                   &answer)) {
        return 0;
    }
    if (result)
        *result = DWORD_PTR(answer);
    return 1;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (hwnd == nullptr)
        return PostThreadMessage(CurrentThreadId(), message, wParam, lParam);
    {
        std::lock_guard<std::mutex> guard(S().lock);
        if (std::shared_ptr<Window> window = FindLocked(hwnd)) {
            std::shared_ptr<ThreadQueue> q = QueueLocked(window->threadId);
            if (!q || !q->alive)
                return FALSE;
            MSG msg{};
            msg.hwnd = hwnd;
            msg.message = message;
            msg.wParam = wParam;
            msg.lParam = lParam;
            msg.time = GetTickCount();
            PostLocked(window, msg);
            return TRUE;
        }
    }
    if (IsTopLevelValue(hwnd))
        return RemotePost(hwnd, message, wParam, lParam);
    SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    return FALSE;
}

BOOL PostThreadMessage(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<ThreadQueue> q =
        threadId == CurrentThreadId() ? CurrentQueueLocked() : QueueLocked(threadId);
    if (!q || !q->alive) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    MSG msg{};
    msg.message = message;
    msg.wParam = wParam;
    msg.lParam = lParam;
    msg.time = GetTickCount();
    q->posted.push_back(msg);
    WakeLocked(*q);
    return TRUE;
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> guard(S().lock);
    std::shared_ptr<ThreadQueue> q = CurrentQueueLocked();
    q->quit = true;
    q->quitCode = exitCode;
    WakeLocked(*q);
}

BOOL GetMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return -1;
    }
    return Fetch(msg, hwnd, filterMin, filterMax, true, true);
}

BOOL PeekMessage(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    int got = Fetch(msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0, false);
    return got == 0 || got == 1;
}

DWORD GetMessagePos() {
    std::lock_guard<std::mutex> guard(S().lock);
    const MSG& last = CurrentQueueLocked()->last;
    return DWORD(MAKELONG(last.pt.x, last.pt.y));
}

LRESULT DispatchMessage(const MSG* msg) {
    if (!msg)
        return 0;
    if (msg->message == WM_TIMER && msg->lParam != 0) {
        TIMERPROC callback = reinterpret_cast<TIMERPROC>(msg->lParam);
        // Only a timer that still exists calls back.
        bool alive = false;
        {
            std::lock_guard<std::mutex> guard(S().lock);
            for (const Timer& t : CurrentQueueLocked()->timers)
                alive =
                    alive || (t.hwnd == msg->hwnd && t.id == msg->wParam && t.callback == callback);
        }
        if (alive)
            callback(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd)
        return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return proc ? proc(hwnd, message, wParam, lParam) : 0;
}

// --- Timers ---

UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC callback) {
    std::lock_guard<std::mutex> guard(S().lock);
    State& s = S();
    std::shared_ptr<ThreadQueue> q;
    if (hwnd) {
        std::shared_ptr<Window> window = FindLocked(hwnd);
        if (!window) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        q = window->threadId == CurrentThreadId() ? CurrentQueueLocked()
                                                  : QueueLocked(window->threadId);
        if (!q)
            return 0;
    } else {
        q = CurrentQueueLocked();
    }
    // The shortest period the device keeps.
    UINT interval = std::max<UINT>(elapseMs, 10);
    Clock::time_point due = Clock::now() + std::chrono::milliseconds(interval);
    if (!hwnd) {
        // Without a window the identifier is the system's: an existing
        // thread timer of that identifier is changed, else a new one made.
        bool exists = false;
        for (const Timer& t : q->timers)
            exists = exists || (t.hwnd == nullptr && t.id == id);
        if (!exists || id == 0) {
            do {
                id = ++s.nextTimerId + 0x7FF0;
            } while (std::any_of(q->timers.begin(), q->timers.end(),
                                 [&](const Timer& t) { return t.hwnd == nullptr && t.id == id; }));
        }
    }
    for (Timer& t : q->timers) {
        if (t.hwnd == hwnd && t.id == id) {
            t.interval = interval;
            t.callback = callback;
            t.due = due;
            WakeLocked(*q);
            return hwnd ? 1 : id;
        }
    }
    q->timers.push_back(Timer{hwnd, id, interval, callback, due});
    WakeLocked(*q);
    return hwnd ? 1 : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id) {
    std::lock_guard<std::mutex> guard(S().lock);
    for (auto& [threadId, q] : S().queues) {
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
        if (it == q->timers.end())
            continue;
        q->timers.erase(it);
        // A WM_TIMER already queued for it is not delivered any more.
        return TRUE;
    }
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
}
