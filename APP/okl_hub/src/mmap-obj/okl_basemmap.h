/* Segment files: fixed-size files under /tmp, mapped shared for the owner's life, whose
 * text is one JSON object opening with {"datasize":%6ld, followed by the fragment and a
 * closing brace; a twin file <name>.size of the same size. Values are edited in place
 * through a locator that finds them by a key text. */
#ifndef OKL_BASEMMAP_H
#define OKL_BASEMMAP_H

#include <pthread.h>
#include <stdio.h>

#include "okl_types.h"

#ifdef __cplusplus
#include <string>
extern "C" {
#endif

#define OKL_BMMAP_SEGMENT_SIZE 4096
/* {"datasize":, six characters of length, a comma. */
#define OKL_BMMAP_HEAD_LEN 19
/* The longest fragment: header, fragment, closing brace and a zero byte fill the file. */
#define OKL_BMMAP_FRAGMENT_MAX (OKL_BMMAP_SEGMENT_SIZE - OKL_BMMAP_HEAD_LEN - 2)
/* A replacement that would pass the end of the file. */
#define OKL_BMMAP_ERR_NOROOM (-11)

typedef struct OKL_BMMAP_SEGMENT_OBJ {
    char segment_file_name[32];
    char *segment_mmap_point;
    char *segment_size_mmap_point;
    pthread_mutex_t opt_mutex;
    long segment_record_length;
    /* Bytes of each file and map; 0 (a zeroed record) means OKL_BMMAP_SEGMENT_SIZE. */
    size_t segment_size;
} OKL_BMMAP_SEGMENT_OBJ;

/* Stores the first character of the value that key designates and returns its length,
 * or a negative code. data is the text behind the header. */
typedef int (*MMAP_FUN_GET_STR_LOCAL)(char *data, const char *key, char **place);

int okl_basemmap_create_emptyfile(const char *path, int size, u8 fill);
int okl_basemmap_create(const char *name, OKL_BMMAP_SEGMENT_OBJ *obj);
/* The same with files of size bytes (at least 64); the monitor's segments are 8192. */
int okl_basemmap_create_sized(const char *name, OKL_BMMAP_SEGMENT_OBJ *obj, size_t size);
/* The file size of the object, and the longest fragment it holds. */
size_t okl_basemmap_size(const OKL_BMMAP_SEGMENT_OBJ *obj);
size_t okl_basemmap_fragment_max(const OKL_BMMAP_SEGMENT_OBJ *obj);
void okl_basemmap_destroy(OKL_BMMAP_SEGMENT_OBJ *obj);
void okl_basemmap_sync(OKL_BMMAP_SEGMENT_OBJ *obj);
int okl_basemmap_check_file_format(OKL_BMMAP_SEGMENT_OBJ *obj);
long okl_basemmap_get_file_datasize(OKL_BMMAP_SEGMENT_OBJ *obj);
void okl_basemmap_set_file_datasize(OKL_BMMAP_SEGMENT_OBJ *obj, long length);
char *okl_basemmap_get_file_data_point(OKL_BMMAP_SEGMENT_OBJ *obj);
int okl_basemmap_set_segment_string(OKL_BMMAP_SEGMENT_OBJ *obj, MMAP_FUN_GET_STR_LOCAL locator, const char *key,
                                    const char *value, int force_format);
int okl_basemmap_get_range_point(char **start, char **end, const char *smark, const char *emark);
char *okl_basemmap_get_json_obj_start(char *start, char *end, const char *name);
int okl_basemmap_get_json_obj_value(char *text, char *end, char **place);
void okl_basemmap_delete_string_sp(char *text);
void okl_basemmap_delete_string_right_blank(char *text);
int okl_json_char_flag(int c);
void okl_json_replace_keychar(char *text);
int okl_basemmap_writefile(FILE *fp, OKL_BMMAP_SEGMENT_OBJ *obj);

/* Whether the object is mapped. */
int okl_basemmap_is_mapped(const OKL_BMMAP_SEGMENT_OBJ *obj);
/* Zeroes the whole text under the mutex (a reset before a build). */
void okl_basemmap_clear(OKL_BMMAP_SEGMENT_OBJ *obj);

#ifdef __cplusplus
}
/* Writes a whole fragment: fresh header, fragment, closing brace, datasize, sync.
 * 0; -1 not mapped; OKL_BMMAP_ERR_NOROOM when the fragment does not fit (nothing
 * written). lock 0 leaves the mutex alone (callers that hold the main thread only). */
int okl_basemmap_build(OKL_BMMAP_SEGMENT_OBJ *obj, const std::string &fragment, int lock = 1);

/* A fragment composed member by member that never outgrows the segment: add() takes a
 * piece only when it and the text reserved for the closing still fit. */
class OklSegmentText {
public:
    explicit OklSegmentText(size_t reserve_for_close = 0, size_t fragment_max = OKL_BMMAP_FRAGMENT_MAX)
        : reserve_(reserve_for_close), max_(fragment_max)
    {
    }
    bool add(const std::string &piece);
    bool room_for(size_t n) const { return text_.size() + n + reserve_ <= max_; }
    void drop_last_comma();
    // Appends a closing piece whose room was reserved.
    void close(const std::string &piece) { text_ += piece; }
    const std::string &str() const { return text_; }

private:
    std::string text_;
    size_t reserve_;
    size_t max_;
};
#endif

#endif
