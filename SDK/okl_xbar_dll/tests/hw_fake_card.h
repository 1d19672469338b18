// A scripted card on the card link: a pseudo-terminal whose slave side the frame layer uses
// as its card UART, and a thread on the master side that collects request frames and answers
// each with the next scripted reply.
#ifndef HW_FAKE_CARD_H
#define HW_FAKE_CARD_H

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "okl_inner_prtl.h"
#include "pty_pair.h"

using Bytes = std::vector<unsigned char>;

class FakeCard {
public:
    FakeCard()
    {
        slave_ = open(pty_.slave().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (slave_ < 0)
            throw std::runtime_error("open slave");
        termios t;
        tcgetattr(slave_, &t);
        cfmakeraw(&t);
        tcsetattr(slave_, TCSANOW, &t);
        okl_inprtl_class_init(slave_);
        thread_ = std::thread([this] { run(); });
    }
    ~FakeCard()
    {
        stop_ = true;
        thread_.join();
        okl_inprtl_class_destroy();
        close(slave_);
    }
    FakeCard(const FakeCard &) = delete;
    FakeCard &operator=(const FakeCard &) = delete;

    // Raw bytes the card sends after the next request it hears (empty: silence).
    void reply(const Bytes &bytes)
    {
        std::lock_guard<std::mutex> lk(mutex_);
        replies_.push_back(bytes);
    }
    std::vector<Bytes> requests()
    {
        std::lock_guard<std::mutex> lk(mutex_);
        return requests_;
    }
    // Bytes heard on the line, frames and padding.
    size_t bytes_heard() { return bytes_heard_; }
    // Waits (generously) until at least n bytes were heard; returns the count.
    size_t wait_bytes(size_t n)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (bytes_heard_ < n && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return bytes_heard_;
    }
    // Waits (generously) until n request frames were heard; returns how many were.
    size_t wait_requests(size_t n)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < end) {
            {
                std::lock_guard<std::mutex> lk(mutex_);
                if (requests_.size() >= n)
                    return requests_.size();
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        std::lock_guard<std::mutex> lk(mutex_);
        return requests_.size();
    }
    Bytes last_request()
    {
        std::lock_guard<std::mutex> lk(mutex_);
        return requests_.empty() ? Bytes{} : requests_.back();
    }

private:
    void run()
    {
        Bytes frame;
        while (!stop_) {
            pollfd p = {pty_.master(), POLLIN, 0};
            if (poll(&p, 1, 10) <= 0)
                continue;
            unsigned char buf[512];
            ssize_t n = read(pty_.master(), buf, sizeof(buf));
            if (n <= 0)
                continue;
            bytes_heard_ += static_cast<size_t>(n);
            for (ssize_t i = 0; i < n; ++i)
                take(buf[i], frame);
        }
    }
    // Frames start at 0xEB and end after com_len + 5 bytes; other bytes are padding.
    void take(unsigned char b, Bytes &frame)
    {
        if (frame.empty() && b != 0xEB)
            return;
        frame.push_back(b);
        if (frame.size() < 4 || frame.size() < static_cast<size_t>(frame[3]) + 5)
            return;
        Bytes answer;
        {
            std::lock_guard<std::mutex> lk(mutex_);
            requests_.push_back(frame);
            if (!replies_.empty()) {
                answer = replies_.front();
                replies_.pop_front();
            }
        }
        frame.clear();
        size_t done = 0;
        while (done < answer.size()) {
            ssize_t w = write(pty_.master(), answer.data() + done, answer.size() - done);
            if (w <= 0)
                break;
            done += static_cast<size_t>(w);
        }
    }

    okltest::PtyPair pty_;
    int slave_ = -1;
    std::atomic<bool> stop_{false};
    std::atomic<size_t> bytes_heard_{0};
    std::mutex mutex_;
    std::deque<Bytes> replies_;
    std::vector<Bytes> requests_;
    std::thread thread_;
};

// A reply frame: EB 5F order com_len payload check (check byte summed like a card's).
inline Bytes card_frame(unsigned char order, const Bytes &payload)
{
    Bytes f = {0xEB, 0x5F, order, static_cast<unsigned char>(payload.size())};
    f.insert(f.end(), payload.begin(), payload.end());
    f.push_back(okl_inprtl_count_rong(f.data(), static_cast<u16>(f.size())));
    return f;
}

#endif
