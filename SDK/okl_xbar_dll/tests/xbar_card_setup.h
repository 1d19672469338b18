// Helpers of the card sandbox tests: card objects of the default chassis file, replacing
// a card, the frames a card heard, hex texts.
#ifndef XBAR_CARD_SETUP_H
#define XBAR_CARD_SETUP_H

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "okl_test_support.h"

namespace xbartest {

// The card object of a slot in the default chassis file, with extra members merged in.
inline Json::Value chassis_card(int slot, const Json::Value &extra = Json::Value(Json::objectValue))
{
    Json::Value root;
    std::istringstream in(okltest::read_file(okltest::source_dir() + "/sim/chassis/chassis34.json"));
    Json::CharReaderBuilder b;
    std::string err;
    Json::parseFromStream(b, in, &root, &err);
    Json::Value card = root["slots"][std::to_string(slot)];
    for (const auto &k : extra.getMemberNames())
        card[k] = extra[k];
    return card;
}

// Takes the card out of a slot and puts the given one in (a fresh card model).
inline bool replace_card(int slot, const Json::Value &card)
{
    Json::StreamWriterBuilder w;
    w["indentation"] = "";
    okltest::simctl({"remove", std::to_string(slot)});
    int status = -1;
    okltest::simctl({"insert", std::to_string(slot), Json::writeString(w, card)}, &status);
    return status == 0;
}

// Frames a card heard (hex texts), oldest first.
inline std::vector<Json::Value> heard(int slot)
{
    std::vector<Json::Value> out;
    const Json::Value f = okltest::simctl({"frames", std::to_string(slot)});
    for (const auto &x : f["frames"])
        out.push_back(x);
    return out;
}

inline std::string hex(const std::vector<u8> &b)
{
    std::string s;
    char t[4];
    for (size_t i = 0; i < b.size(); ++i) {
        std::snprintf(t, sizeof(t), "%02X", b[i]);
        s += t;
    }
    return s;
}

inline std::vector<u8> unhex(const std::string &s)
{
    std::vector<u8> b;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
        b.push_back(static_cast<u8>(std::stoi(s.substr(i, 2), nullptr, 16)));
    return b;
}

}  // namespace xbartest

#endif
