/* The exchange area of the C test player: the first object of its data hunk. */
struct copy {
    long words[40];
};

struct io_area {
    long a, b;               /* +0, +4 */
    long out[3];             /* +8: a*b, a/b, a%b */
    unsigned long ua, ub;    /* +20, +24 */
    unsigned long uout[3];   /* +28: ua/ub, ua%ub, ua*ub */
    struct copy copy_src;    /* +40 */
    struct copy copy_dst;    /* +200 */
    unsigned char cleared[200]; /* +360 */
    unsigned long bss_sum;   /* +560 */
    long done;               /* +564 */
    /* memset(filled + fill_at, 0xA5, fill_len), memcpy(moved + to_at, source + from_at, move_len) */
    unsigned long fill_at, fill_len, from_at, to_at, move_len; /* +568 .. +584 */
    unsigned char filled[48];   /* +588 */
    unsigned char source[48];   /* +636 */
    unsigned char moved[48];    /* +684 */
};

extern struct io_area io;
extern unsigned char bss_buf[300];
