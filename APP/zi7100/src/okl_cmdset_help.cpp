// HELP and EXT-HELP: the command table's words with their descriptions and syntax, in
// byte order of the words, one row at a time with a pause after each.
#include <string>
#include <utility>
#include <vector>

#include "okl_basetool.h"
#include "okl_cmdset_intra.h"
#include "okl_cmdset_subfunc.h"
#include "okl_cmdset_text.h"

namespace {

// Collects the indexes of a range of table rows, sorts the indexes by command word and writes the
// rows out one by one. The command table itself is never reordered, so row numbers stay valid
// elsewhere. Both commands share one routine and differ only in where their range ends.
constexpr u32 kRowPauseMs = 200;

bool before(int a, int b) { return okl_btool_strcmp(m_okl_cmdset_cmd_tag[a].cmdname, m_okl_cmdset_cmd_tag[b].cmdname) < 0; }

// The description column is 48 wide when a syntax follows and 64 when none does; a missing or
// empty syntax text counts as none.
std::string help_line(const OKL_STRUCT_Q7_CMD_ARRAY &row)
{
    if (row.help_syn != nullptr && row.help_syn[0] != '\0')
        return oklq7::fmt("%-16s%-48s\tsyntax:%s", row.cmdname, row.help_func, row.help_syn);
    return oklq7::fmt("%-16s%-64s", row.cmdname, row.help_func ? row.help_func : "");
}

}  // namespace

void okl_cmdset_qsort(int *buff, int left, int right)
{
    if (buff == nullptr || left >= right)
        return;
    // Quicksort of the inclusive range, the first element as pivot.
    const int pivot = buff[left];
    int i = left;
    int j = right;
    while (i < j) {
        // The pivot's copy leaves a free place at i, so the scan from the right must come first to
        // fill it. Words C, A, B with pivot C become B, A, C.
        while (i < j && !before(buff[j], pivot))
            --j;
        buff[i] = buff[j];
        while (i < j && !before(pivot, buff[i]))
            ++i;
        buff[j] = buff[i];
    }
    buff[i] = pivot;
    okl_cmdset_qsort(buff, left, i - 1);
    okl_cmdset_qsort(buff, i + 1, right);
}

void okl_cmdset_get_help_by_index(OBJ_Q7_MSG *s, int first, int last)
{
    if (s == nullptr)
        return;
    if (!okl_cmdset_cmd_noparam_valid(s)) {
        okl_cmdset_s_err(s, OKL_Q7_ERR_RANGE);
        return;
    }
    // The range is clamped to the table and excludes last, so an oversized limit cannot index past
    // the final row.
    if (first < 0)
        first = 0;
    if (last > OKL_Q7_CMD_ROWS)
        last = OKL_Q7_CMD_ROWS;
    std::vector<int> rows;
    for (int r = first; r < last; ++r)
        rows.push_back(r);
    if (!rows.empty())
        okl_cmdset_qsort(rows.data(), 0, static_cast<int>(rows.size()) - 1);
    const std::string head =
        oklq7::fmt("~%02d@Device available protocol 7100 commands:\r\n", s->responseMessage.deviceAddress);
    okl_cmdset_write_raw(s, head.data(), static_cast<int>(head.size()));
    for (int r : rows) {
        const std::string line = help_line(m_okl_cmdset_cmd_tag[r]);
        okl_cmdset_write_raw(s, line.data(), static_cast<int>(line.size()));
        okl_cmdset_write_raw(s, "\r\n", 2);
        // The pauses add up while the command runs: 50 rows take about 10 seconds.
        okl_cmdset_pace_sleep(kRowPauseMs);
    }
    static const char kTail[] = "\r\nTo get help for command use: HELP\r\n";
    okl_cmdset_write_raw(s, kTail, sizeof(kTail) - 1);
}

// HELP shows only rows below OKL_Q7_HELP_ROWS, so a command's position in the table decides
// whether it is listed.
void okl_cmdset_get_help(OBJ_Q7_MSG *s) { okl_cmdset_get_help_by_index(s, 0, OKL_Q7_HELP_ROWS); }

void okl_cmdset_get_ext_help(OBJ_Q7_MSG *s) { okl_cmdset_get_help_by_index(s, 0, OKL_Q7_CMD_LOOKUP); }
