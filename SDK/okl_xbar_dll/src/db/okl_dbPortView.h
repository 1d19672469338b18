// One read of everything that decides whether a port is in use and what it is routed
// from: its tabpipe direction, its card's state, direction and link mode, the card's
// seamless output and the port's recorded input.
#ifndef OKL_DBPORTVIEW_H
#define OKL_DBPORTVIEW_H

// Columns as the single-column readers give them: -2 where no row or no value.
typedef struct okl_db_port_view {
    int direction;
    int card_status;
    int card_direction;
    int card_linkmode;
    int seamless_board_port;
    int input;
} OKL_DB_PORT_VIEW;

// One statement (so one read transaction): 0, -2 (arguments), -5 (no database), -8.
int okl_db_port_view_get(int pipe_type, int port, OKL_DB_PORT_VIEW *view);

#endif
