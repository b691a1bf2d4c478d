/* Preloaded into a server that listens on every interface and offers no
 * setting for the address (Orthanc 1.10): a bind to the wildcard address
 * becomes a bind to loopback, so that the test archive is reachable from
 * this machine only. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <netinet/in.h>
#include <string.h>
#include <stdlib.h>
#include <sys/socket.h>

/* For the server alone: what it starts (a hook's command) runs without it. */
__attribute__((constructor)) static void for_this_process_only(void) { unsetenv("LD_PRELOAD"); }

int bind(int fd, const struct sockaddr* address, socklen_t size) {
    static int (*real_bind)(int, const struct sockaddr*, socklen_t);
    if (real_bind == NULL) real_bind = (int (*)(int, const struct sockaddr*, socklen_t))dlsym(RTLD_NEXT, "bind");
    if (address != NULL && address->sa_family == AF_INET && size >= sizeof(struct sockaddr_in)) {
        struct sockaddr_in v4;
        memcpy(&v4, address, sizeof v4);
        if (v4.sin_addr.s_addr == htonl(INADDR_ANY)) v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        return real_bind(fd, (const struct sockaddr*)&v4, sizeof v4);
    }
    if (address != NULL && address->sa_family == AF_INET6 && size >= sizeof(struct sockaddr_in6)) {
        struct sockaddr_in6 v6;
        memcpy(&v6, address, sizeof v6);
        if (memcmp(&v6.sin6_addr, &in6addr_any, sizeof v6.sin6_addr) == 0) v6.sin6_addr = in6addr_loopback;
        return real_bind(fd, (const struct sockaddr*)&v6, sizeof v6);
    }
    return real_bind(fd, address, size);
}
