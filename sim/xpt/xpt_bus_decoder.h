// Decodes the bit-banged bus of one switch chip from the levels the controller drives
// through EPLD registers: chip select (active low), write select (0 write, 1 read),
// clock (chip samples on the rising edge) and the data lines to and from the chip.
//
// A write cycle strobes an address and then a data byte with write select low; a read
// cycle strobes an address, raises write select and strobes once more, after which the
// chip drives the register onto the read-back lines until chip select rises. A write
// takes effect only when chip select rises on a complete, well-ordered cycle; anything
// else is reported and dropped.
#ifndef OKL_SIM_XPT_BUS_DECODER_H
#define OKL_SIM_XPT_BUS_DECODER_H

#include <cstdint>
#include <string>

namespace oklsim {
namespace xpt {

class BusSink {
public:
    virtual ~BusSink() = default;
    virtual void bus_write(uint8_t addr, uint8_t value) = 0;
    virtual uint8_t bus_read(uint8_t addr) = 0;
    virtual void bus_error(const std::string &what) = 0;
};

class BusDecoder {
public:
    explicit BusDecoder(BusSink &sink) : sink_(sink) {}

    void chip_select(uint8_t level);
    void write_select(uint8_t level);
    void clock(uint8_t level);
    void data_out(uint8_t value);
    // The read-back register; 0xFF (nothing driven) outside the data phase of a read.
    uint8_t data_in();

    uint64_t writes() const { return writes_; }
    uint64_t reads() const { return reads_; }
    uint64_t rejected() const { return rejected_; }

private:
    enum class Phase { Idle, Address, Data, WriteDone, ReadDriven };

    void begin();
    void end();
    void fail(const std::string &what);
    std::string where() const;

    BusSink &sink_;
    // Levels of the lines; the clock idles high between cycles.
    uint8_t cs_ = 1;
    uint8_t wr_ = 0;
    uint8_t clk_ = 1;

    Phase phase_ = Phase::Idle;
    bool bad_ = false;       // cycle already rejected: ignore it up to chip select high
    bool activity_ = false;  // anything happened since chip select fell
    bool fresh_ = false;     // data lines written since the last strobe
    uint8_t lines_ = 0;
    uint8_t addr_ = 0;
    uint8_t data_ = 0;
    uint8_t driven_ = 0xFF;

    uint64_t writes_ = 0;
    uint64_t reads_ = 0;
    uint64_t rejected_ = 0;
};

}  // namespace xpt
}  // namespace oklsim

#endif
