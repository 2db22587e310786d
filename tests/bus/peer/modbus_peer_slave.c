/* A Modbus RTU slave of Debian's libmodbus on a serial line (one end of a
 * pseudo-terminal pair): the peer that pins the bus check's codec to an
 * implementation that is not ours.
 *
 *   modbus_peer_slave DEVICE SLAVE
 *
 * Holding registers 0 to 9 hold 1000 + their number, input registers 0 to 9
 * 2000 + their number; every other address is an exception. Serves until
 * killed. */
#include <errno.h>
#include <modbus.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: modbus_peer_slave DEVICE SLAVE\n");
        return 2;
    }
    modbus_t* bus = modbus_new_rtu(argv[1], 9600, 'N', 8, 1);
    if (bus == NULL || modbus_set_slave(bus, atoi(argv[2])) != 0 || modbus_connect(bus) != 0) {
        fprintf(stderr, "modbus_peer_slave: %s: %s\n", argv[1], modbus_strerror(errno));
        return 1;
    }
    /* After a request for another slave, libmodbus listens for that slave's
     * reply for its response time-out (half a second by default) and takes
     * whatever comes meanwhile for it: a scan's next request, sent as soon as
     * the silent address's wait is over, would be lost. A slave on a real bus
     * does the same; the scan's --timeout must then be longer. */
    modbus_set_response_timeout(bus, 0, 50000);
    modbus_mapping_t* map = modbus_mapping_new(0, 0, 10, 10);
    for (int i = 0; i < 10; ++i) {
        map->tab_registers[i] = (uint16_t)(1000 + i);
        map->tab_input_registers[i] = (uint16_t)(2000 + i);
    }
    fprintf(stderr, "modbus_peer_slave: slave %s on %s\n", argv[2], argv[1]);
    for (;;) {
        uint8_t request[MODBUS_RTU_MAX_ADU_LENGTH];
        const int length = modbus_receive(bus, request);
        if (length > 0) {
            modbus_reply(bus, request, length, map);
        } else if (length == -1 && errno != EMBBADCRC && errno != EMBBADDATA && errno != ETIMEDOUT) {
            /* a request for another slave is -1 with errno 0 in some versions: go on */
            if (errno == EBADF || errno == EIO) break;
        }
    }
    modbus_mapping_free(map);
    modbus_close(bus);
    modbus_free(bus);
    return 0;
}
