# The rooms under src/, lowest first, and the rooms each may include and link:
# every arrow points down, so neither graph has a cycle. The one table: the
# libraries (src/CMakeLists.txt), the include check (cmake/room_includes.cmake),
# the fuzz build and the design guide's drawing (checked by design_rooms) all read it.
# A test-only room is built only for what links it (tests, benchmarks, fuzz
# targets, tools), and no shipped room may use it.
set(PROG48_ROOMS system port adapter console menu sim parport bridge image dump cli commands program testing)
set(PROG48_TEST_ONLY_ROOMS testing)
set(PROG48_ROOM_USES_system "")
set(PROG48_ROOM_USES_port system)
set(PROG48_ROOM_USES_adapter system port)
set(PROG48_ROOM_USES_console system)
set(PROG48_ROOM_USES_menu system port adapter console)
set(PROG48_ROOM_USES_sim system port adapter)
set(PROG48_ROOM_USES_parport system port)
set(PROG48_ROOM_USES_bridge system port)
set(PROG48_ROOM_USES_image system)
set(PROG48_ROOM_USES_dump system adapter)
set(PROG48_ROOM_USES_cli system port adapter image)
set(PROG48_ROOM_USES_commands system port adapter image dump cli)
set(PROG48_ROOM_USES_program system port adapter console menu bridge image dump cli commands)
set(PROG48_ROOM_USES_testing system port adapter console menu sim parport bridge image dump cli commands program)
