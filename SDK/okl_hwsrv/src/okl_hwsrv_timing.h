// Every wait, period and count of the hardware server, in one place. Times are
// milliseconds of the monotonic clock unless the name says otherwise.
#ifndef OKL_HWSRV_TIMING_H
#define OKL_HWSRV_TIMING_H

namespace hwsrv {

// Start-up: device-lock attempts and the wait before the attached boards are read.
constexpr int kDevLockAttempts = 1001;
constexpr int kDevLockRetryMs = 3;
constexpr int kAttachBoardWaitMs = 3000;

// Main loop: one slot per pass; polls while an application holds the device lock; the
// pause before the server stops.
constexpr int kMainLoopPauseMs = 100;
constexpr int kAppLockPollMs = 100;
constexpr int kStopPauseMs = 100;

// Card thread: pause after each visited slot; the card-interrupt pass pauses after each
// flagged slot.
constexpr int kCardPassPauseMs = 20;
constexpr int kCardIrqPauseMs = 10;

// Inner-signal thread: pause before each receive.
constexpr int kIrqReceivePauseMs = 2;

// Card work: wait in init, the failed reads that make a UART error, the first poll
// after init, the polling period and its floor, the failed polls tolerated, the retry
// period of a card in UART error.
constexpr unsigned long kInitWaitMs = 3000;
constexpr int kInitFailLimit = 3;        // the 4th failed read in a row ends init
constexpr unsigned long kFirstPollMs = 6000;
constexpr unsigned long kPollPeriodMs = 2000;
constexpr unsigned long kPollFloorMs = 1000;
constexpr int kPollFailLimit = 30;       // the 31st failed poll in a row ends normal
constexpr unsigned long kUartErrorRetryMs = 5000;

// Card network set-up: one retry this many seconds later.
constexpr long kNetRetrySeconds = 30;
// After a card factory reset, the wait before each input port gets its default EDID.
constexpr int kFactoryEdidWaitMs = 3000;

// Device-lock release: every present card finished, or this long after the lock was
// taken.
constexpr long kStartupLimitMs = 60000;

}  // namespace hwsrv

#endif
