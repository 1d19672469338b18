// Reset and copy of the card record.
#include "okl_xbar_dll.h"

// Puts a card record into its "nothing known yet" state and copies one record to another; both do
// nothing on a null pointer. Link mode, generation and IAP support start from concrete values, not
// unknown ones, so they say nothing about a detected card.
void okl_xbar_set_cardObj_default(OKL_XBAR_OBJ_CARD *card)
{
    if (card == nullptr)
        return;
    card->type_id = -1;
    card->ver_major = 0;
    card->ver_minor = 0;
    card->ver_build = 0;
    card->io_dir = em_matrix_unknown;
    card->link_mode = em_matrix_card_slink;
    card->gens = em_matrix_card_gen_1;
    card->iap_support = em_matrix_card_iap_disable;
    card->audiomatrix_support = em_matrix_card_audiomatrix_unknown;
    card->network_support = em_matrix_card_network_unknown;
    card->inner_irq_support = em_matrix_card_irq_unknown;
    card->uart_set_support = em_matrix_card_uartset_unknown;
    card->sync_support = em_matrix_card_sync_unknown;
    card->subfun_number = -1;
    card->main_cpu_type = em_matrix_card_chip_unknown;
}

void okl_xbar_copy_cardObj(const OKL_XBAR_OBJ_CARD *src, OKL_XBAR_OBJ_CARD *dst)
{
    if (src == nullptr || dst == nullptr)
        return;
    *dst = *src;
}
