// configuration.json: fixed texts around the segments' data, swapped in by renames.
#include "okl_cfgfile.h"

#include <syslog.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "okl_MatrixManager.h"
#include "okl_hub_text.h"
#include "okl_root.h"
#include "okl_segment_card.h"
#include "okl_segment_matrix.h"
#include "okl_segment_port.h"
#include "okl_segment_switch.h"

namespace {

// Assembles configuration.json by writing fixed JSON text and copying each segment's fragment
// between it. The create call makes and fills the segments first, then triggers a refresh, which
// can be repeated as long as the segments exist. A refresh writes a temporary file through this
// owning stream wrapper, forces it to disk and only then renames it over the document. Failures up
// to that rename are logged and leave the earlier document under its name.
class File {
public:
    File(const std::string &path, const char *mode) : fp_(fopen(path.c_str(), mode)) {}
    ~File()
    {
        // Covers the early returns; after finish() the pointer is null, so the stream is not
        // closed twice.
        if (fp_)
            fclose(fp_);
    }
    File(const File &) = delete;
    File &operator=(const File &) = delete;
    FILE *get() const { return fp_; }
    // Flushes to the disk and closes; false when anything failed.
    bool finish()
    {
        if (fp_ == nullptr)
            return false;
        // ferror also reports earlier short writes, so the code that writes the pieces need not
        // check each one.
        bool ok = fflush(fp_) == 0 && fsync(fileno(fp_)) == 0 && !ferror(fp_);
        // fclose stands first so that the stream is closed even when the flush has already failed.
        ok = fclose(fp_) == 0 && ok;
        fp_ = nullptr;
        return ok;
    }

private:
    FILE *fp_;
};

// A failed write is not reported here; it stays in the stream's error flag until finish() reads
// it.
void put(FILE *fp, const std::string &text) { fwrite(text.data(), 1, text.size(), fp); }

// Copies a segment's data, or the text that keeps the document valid when the segment
// holds none.
void copy_or(FILE *fp, int rc_of_copy, const char *empty)
{
    // The copy has already run as the caller's argument, so the fallback lands where the fragment
    // would have been. This needs a copy that returns nonzero to have written nothing.
    if (rc_of_copy != 0)
        put(fp, empty);
}

void write_document(FILE *fp)
{
    char manufacturer[64] = {0};
    if (okl_xbar_get_oem_info(matrixObj.pmatrixDllHandle, em_oem_name, manufacturer, sizeof manufacturer) < 0)
        manufacturer[0] = '\0';
    put(fp, "{\"filename\":\"matrix configuration\",");
    put(fp, "\"fileversion\":\"1.0.1\",");
    put(fp, okl_fmt("\"manufacturer\":\"%s\",", okl_json_escape(manufacturer).c_str()));
    put(fp, "\"force-setting\":0,");
    put(fp, "\"data\":{");
    // The matrix segment supplies two members of "data", so its fallback must name both.
    copy_or(fp, okl_segment_matrix_writefile(fp), "\"matrix\":{},\"communication\":{}");
    put(fp, ",\"switch\":{");
    copy_or(fp, okl_segment_switch_writefile(fp, 0), "\"routing\":[]");
    put(fp, ",\"presets\":[");
    // The switch segment numbers presets from 1; 0 is the current routing written above. The
    // braces are written here, so a preset without data still gives a valid empty object.
    for (int p = 1; p <= OKL_SEGMENT_MACRO_NUMBER; ++p) {
        put(fp, p > 1 ? ",{" : "{");
        okl_segment_switch_writefile(fp, p);
        put(fp, "}");
    }
    put(fp, "]}");
    put(fp, ",\"card\":[");
    for (u32 s = 1; s <= matrixObj.slot_total_number; ++s) {
        put(fp, s > 1 ? ",{" : "{");
        okl_segment_card_writefile(fp, s);
        put(fp, "}");
    }
    put(fp, "]");
    // Two passes over the same ports: inputs first, then outputs. A port whose direction is not
    // em_matrix_out is listed under "in".
    for (int out = 0; out <= 1; ++out) {
        put(fp, out == 0 ? ",\"port\":{\"in\":[" : "],\"out\":[");
        // The comma cannot depend on the port number, because ports of the other direction are
        // skipped: with port 1 an output and port 2 an input, port 2 opens the "in" list.
        bool first = true;
        for (u32 p = 1; p <= matrixObj.port_total_number; ++p) {
            const bool is_out = matrixObj.pipe_obj_dir_vid[p - 1] == em_matrix_out;
            if (is_out != (out == 1))
                continue;
            put(fp, first ? "{" : ",{");
            first = false;
            okl_segment_port_writefile(fp, p);
            put(fp, "}");
        }
    }
    // Closes, in order, the "out" array, "port", "data" and the document.
    put(fp, "]}}}\r\n");
}

}  // namespace

void okl_manager_refresh_configuration_file(void)
{
    const std::string dir = okl_root_path(OKL_CFGFILE_WEBROOT);
    // The temporary names share the document's directory, because rename and link work only within
    // one file system.
    const std::string next = dir + "/nlvcfg.tmp";
    const std::string doc = dir + "/configuration.json";
    const std::string old = dir + "/excfg.tmp";
    {
        File f(next, "wb+");
        if (f.get() == nullptr) {
            syslog(LOG_ERR, "func=[%s]open %s:%s", __func__, next.c_str(), strerror(errno));
            return;
        }
        write_document(f.get());
        // The text must be on disk before the rename; otherwise a power cut could leave the
        // document's name on an incomplete file.
        if (!f.finish()) {
            syslog(LOG_ERR, "func=[%s]write %s:%s", __func__, next.c_str(), strerror(errno));
            return;
        }
    }
    // The document never disappears: the old one is kept by a second name while the new
    // one is renamed over it.
    unlink(old.c_str());
    // link refuses an existing name, which is why a leftover one is removed first. It also fails
    // when there is no document yet, as on a first run, and then there is nothing to keep.
    const bool kept = link(doc.c_str(), old.c_str()) == 0;
    if (rename(next.c_str(), doc.c_str()) != 0) {
        syslog(LOG_ERR, "func=[%s]rename %s:%s", __func__, doc.c_str(), strerror(errno));
        if (kept)
            unlink(old.c_str());
        return;
    }
    // The previous document ends up as nlvcfg.tmp, a file separate from the new one, and the next
    // refresh overwrites it.
    if (kept)
        rename(old.c_str(), next.c_str());
    syslog(LOG_DEBUG, "func=[%s]Refresh JSON File", __func__);
}

void okl_manager_create_cfgfile(void)
{
    // Each segment is built only if its creation succeeded, and a failure does not stop the
    // others; the document is written in either case.
    if (okl_segment_matrix_create() == 0)
        okl_segment_matrix_config_build();
    if (okl_segment_switch_create() == 0)
        okl_segment_switch_config_build();
    if (okl_segment_card_create() == 0)
        okl_segment_card_config_build();
    if (okl_segment_port_create() == 0)
        okl_segment_port_config_build();
    okl_manager_refresh_configuration_file();
}

void okl_manager_destroy_cfgfile(void)
{
    okl_segment_matrix_destroy();
    okl_segment_switch_destroy();
    okl_segment_card_destroy();
    okl_segment_port_destroy();
}
