// Appliers: the blocks of the walk that change the device.
#ifndef OKL_JSON_SET_PARAM_H
#define OKL_JSON_SET_PARAM_H

#include "okl_json_analyz.h"

extern const json_data_t m_okl_json_eth_keytype_list[8];
extern const json_data_t m_okl_json_com_keytype_list[6];
extern const json_data_t m_okl_json_card_keytype_list[7];
extern const json_data_t m_okl_json_preset_keytype_list[3];

int okl_json_block_data_matrix(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote);
int okl_json_block_comm_eth(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote);
int okl_json_block_comm_ser(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote);
int okl_json_block_data_card(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote);
int okl_json_block_data_port(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote);
int okl_json_block_switch_routing(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote);
int okl_json_block_switch_presets(OBJ_JSON_ANLYZ &st, const Json::Value &local, const Json::Value &remote);

// The matrix name and serial-number rules.
bool okl_json_name_valid(const std::string &upper_name);
bool okl_json_sn_valid(const std::string &sn);
// Card network settings from one element of a card's "Ethernet": 0, -1, -2 or -5.
int json_opt_update_card_ethnet(OBJ_JSON_ANLYZ &st, u32 slot, const Json::Value &eth);
// The seven card network calls in order: 0, -5 no session, -2 slot or card unfit.
int okl_xbar_opt_set_slot_ethnet(OBJ_JSON_ANLYZ &st, u32 slot, const u8 *mac, const u8 *ip, const u8 *mask,
                                 const u8 *gate, u16 tcp, u16 udp);
// Blanks removed (the device's own document may carry them inside address texts).
std::string okl_json_no_blanks(const std::string &s);

#endif
