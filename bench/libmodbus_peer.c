/* The benchmark's peer: a libmodbus TCP server on loopback with the same
 * count of holding registers as the controller's live-value block. It serves
 * its clients in one of two shapes: "select", all from one select loop, or
 * "threads", a thread per client as the controller does.
 * Usage: libmodbus_peer PORT select|threads */
#include <modbus.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>

static modbus_mapping_t* map;

static int serve_select(modbus_t* ctx, int server) {
    fd_set all;
    FD_ZERO(&all);
    FD_SET(server, &all);
    int top = server;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        fd_set ready = all;
        if (select(top + 1, &ready, NULL, NULL, NULL) < 0) return 1;
        for (int fd = 0; fd <= top; ++fd) {
            if (!FD_ISSET(fd, &ready)) continue;
            if (fd == server) {
                int client = modbus_tcp_accept(ctx, &server);
                if (client < 0) continue;
                FD_SET(client, &all);
                if (client > top) top = client;
                continue;
            }
            modbus_set_socket(ctx, fd);
            int n = modbus_receive(ctx, query);
            if (n > 0) {
                modbus_reply(ctx, query, n, map);
            } else if (n < 0) {
                close(fd);
                FD_CLR(fd, &all);
            }
        }
    }
}

/* One client's thread: its own context on its socket; the registers are
 * only read. */
static void* client_thread(void* arg) {
    modbus_t* ctx = arg;
    uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
    for (;;) {
        int n = modbus_receive(ctx, query);
        if (n < 0) break;
        if (n > 0 && modbus_reply(ctx, query, n, map) < 0) break;
    }
    close(modbus_get_socket(ctx));
    modbus_free(ctx);
    return NULL;
}

__attribute__((noreturn)) static void serve_threads(modbus_t* ctx, int server) {
    for (;;) {
        int client = modbus_tcp_accept(ctx, &server);
        if (client < 0) continue;
        modbus_t* own = modbus_new_tcp("127.0.0.1", 0);
        if (!own) {
            close(client);
            continue;
        }
        modbus_set_socket(own, client);
        pthread_t t;
        if (pthread_create(&t, NULL, client_thread, own) != 0) {
            close(client);
            modbus_free(own);
            continue;
        }
        pthread_detach(t);
    }
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    int threads = strcmp(argv[2], "threads") == 0;
    modbus_t* ctx = modbus_new_tcp("127.0.0.1", atoi(argv[1]));
    map = modbus_mapping_new_start_address(0, 0, 0, 0, 3000, 584, 0, 0);
    int server = ctx && map ? modbus_tcp_listen(ctx, 16) : -1;
    if (server < 0) return 1;
    printf("ready\n");
    fflush(stdout);
    if (threads) serve_threads(ctx, server);
    return serve_select(ctx, server);
}
