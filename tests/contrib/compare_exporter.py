#!/usr/bin/env python3
"""Every value node_exporter's hwmon, filesystem, power-supply, thermal-zone and network collectors
give on a tree
must be in the monitor's /metrics on the same tree, under Calorix's names.

usage: compare_exporter.py EXPORTER_PAGE MONITOR_PAGE
Prints each value it could not find and exits 1 then; 0 when all are there.
"""
import re
import sys

LINE = re.compile(r'^([a-zA-Z_:][a-zA-Z0-9_:]*)(?:\{(.*)\})? (\S+)$')
LABEL = re.compile(r'([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)"')

# node_exporter's family: Calorix's family and the factor from its value to ours.
HWMON = {
    'node_hwmon_temp_celsius': ('calorix_temperature_celsius', 1),
    'node_hwmon_temp_min_celsius': ('calorix_temperature_min_celsius', 1),
    'node_hwmon_temp_max_celsius': ('calorix_temperature_max_celsius', 1),
    'node_hwmon_temp_crit_celsius': ('calorix_temperature_crit_celsius', 1),
    'node_hwmon_in_volts': ('calorix_voltage_volts', 1),
    'node_hwmon_in_min_volts': ('calorix_voltage_min_volts', 1),
    'node_hwmon_in_max_volts': ('calorix_voltage_max_volts', 1),
    'node_hwmon_fan_rpm': ('calorix_fan_speed_rpm', 1),
    'node_hwmon_fan_min_rpm': ('calorix_fan_min_rpm', 1),
    'node_hwmon_fan_max_rpm': ('calorix_fan_max_rpm', 1),
    'node_hwmon_curr_amps': ('calorix_current_amperes', 1),
    'node_hwmon_power_average_watt': ('calorix_power_watts', 1),
    'node_hwmon_power_cap_watt': ('calorix_power_cap_watts', 1),
    'node_hwmon_energy_joule_total': ('calorix_energy_joules_total', 1),
    'node_hwmon_pwm': ('calorix_fan_duty_ratio', 1 / 255),
    'node_hwmon_pwm_enable': ('calorix_fan_control_mode', 1),
    'node_hwmon_temp_alarm': ('calorix_sensor_alarm', 1),
    'node_hwmon_fan_alarm': ('calorix_sensor_alarm', 1),
    'node_hwmon_in_alarm': ('calorix_sensor_alarm', 1),
    'node_hwmon_intrusion_alarm': ('calorix_intrusion_alarm', 1),
}
# Units: watt-hours and ampere-hours there, joules and coulombs here.
POWER_SUPPLY = {
    'node_power_supply_capacity': ('calorix_power_supply_charge_ratio', 0.01),
    'node_power_supply_online': ('calorix_power_supply_online', 1),
    'node_power_supply_energy_watthour': ('calorix_power_supply_energy_joules', 3600),
    'node_power_supply_energy_full': ('calorix_power_supply_energy_full_joules', 3600),
    'node_power_supply_energy_full_design': ('calorix_power_supply_energy_design_joules', 3600),
    'node_power_supply_charge_ampere': ('calorix_power_supply_charge_coulombs', 3600),
    'node_power_supply_charge_full': ('calorix_power_supply_charge_full_coulombs', 3600),
    'node_power_supply_charge_full_design': ('calorix_power_supply_charge_design_coulombs', 3600),
    'node_power_supply_voltage_volt': ('calorix_power_supply_voltage_volts', 1),
    'node_power_supply_current_ampere': ('calorix_power_supply_current_amperes', 1),
    'node_power_supply_power_watt': ('calorix_power_supply_power_watts', 1),
}
# Per interface, by device; netdev's counters come from /proc/net/dev, netclass's
# state from /sys/class/net. The FIFO, frame, multicast, compressed, collision
# and carrier-loss counters have no series here.
NETWORK = {
    'node_network_receive_bytes_total': 'calorix_network_receive_bytes_total',
    'node_network_transmit_bytes_total': 'calorix_network_transmit_bytes_total',
    'node_network_receive_packets_total': 'calorix_network_receive_packets_total',
    'node_network_transmit_packets_total': 'calorix_network_transmit_packets_total',
    'node_network_receive_errs_total': 'calorix_network_receive_errors_total',
    'node_network_transmit_errs_total': 'calorix_network_transmit_errors_total',
    'node_network_receive_drop_total': 'calorix_network_receive_drop_total',
    'node_network_transmit_drop_total': 'calorix_network_transmit_drop_total',
    'node_network_mtu_bytes': 'calorix_network_mtu_bytes',
    'node_network_carrier': 'calorix_network_carrier',
    'node_network_up': 'calorix_network_up',
    'node_network_speed_bytes': 'calorix_network_speed_bytes',
}
FILESYSTEM = {
    'node_filesystem_size_bytes': 'calorix_filesystem_size_bytes',
    'node_filesystem_avail_bytes': 'calorix_filesystem_avail_bytes',
    'node_filesystem_free_bytes': 'calorix_filesystem_free_bytes',
    'node_filesystem_files': 'calorix_filesystem_files',
    'node_filesystem_files_free': 'calorix_filesystem_files_free',
    'node_filesystem_readonly': 'calorix_filesystem_readonly',
}


def parse(path):
    samples = []
    for line in open(path, encoding='utf-8'):
        match = LINE.match(line.rstrip('\n'))
        if match and not line.startswith('#'):
            labels = dict(LABEL.findall(match.group(2) or ''))
            samples.append((match.group(1), labels, float(match.group(3))))
    return samples


def main():
    theirs, ours = parse(sys.argv[1]), parse(sys.argv[2])
    # node_exporter names a chip by its driver; the monitor by its device,
    # with the driver's name on calorix_chip_info.
    chips = {l['name']: l['chip'] for f, l, _ in ours if f == 'calorix_chip_info'}
    values = {(f, tuple(sorted(l.items()))): v for f, l, v in ours}
    missing, compared = [], 0
    # The info series of a supply carries its type, status and health; here
    # each has a series of its own.
    expanded = []
    for family, labels, value in theirs:
        if family != 'node_power_supply_info':
            expanded.append((family, labels, value))
            continue
        supply = labels['power_supply']
        expanded.append(('calorix_power_supply_info', {'supply': supply, 'type': labels.get('type', '')}, 1))
        for state in ('status', 'health'):
            if state in labels:
                expanded.append((f'calorix_power_supply_{state}', {'supply': supply, state: labels[state]}, 1))
    for family, labels, value in expanded:
        if family in HWMON:
            name, factor = HWMON[family]
            chip = chips.get(labels['chip'])
            key = (name, tuple(sorted({'chip': chip or '?', 'sensor': labels['sensor']}.items())))
            expected, tolerance = value * factor, 1e-9
        elif family in POWER_SUPPLY:
            name, factor = POWER_SUPPLY[family]
            key = (name, (('supply', labels['power_supply']),))
            expected, tolerance = value * factor, 1e-9
        elif family.startswith('calorix_power_supply_'):
            key, expected, tolerance = (family, tuple(sorted(labels.items()))), value, 0
        elif family == 'node_hwmon_chip_names':
            key = ('calorix_chip_info', tuple(sorted(
                {'chip': chips.get(labels['chip'], '?'), 'name': labels['chip_name']}.items())))
            expected, tolerance = 1, 0
        elif family == 'node_network_speed_bytes' and value < 0:
            # The kernel's -1 for "unknown" (a link that is down, a virtual
            # one) comes out there as -125000 bytes per second; here there is
            # no series.
            print(f'left out on purpose: {family}{labels} {value}')
            continue
        elif family in NETWORK:
            key = (NETWORK[family], (('device', labels['device']),))
            expected, tolerance = value, 1e-9
        elif family == 'node_thermal_zone_temp':
            key = ('calorix_thermal_zone_celsius',
                   tuple(sorted({'zone': labels['zone'], 'type': labels['type']}.items())))
            expected, tolerance = value, 1e-9
            # A zone with an hwmon chip of its own is that chip's sensor here.
            zone_chip = f"virtual_thermal_thermal_zone{labels['zone']}"
            if key not in values and chips.get(labels['type']) == zone_chip:
                key = ('calorix_temperature_celsius',
                       (('chip', zone_chip), ('sensor', 'temp1')))
        elif family in FILESYSTEM:
            key = (FILESYSTEM[family], tuple(sorted(labels.items())))
            # Free space and inodes are those of the disk under the tree,
            # which others write to between the two scrapes.
            expected = value
            tolerance = 0 if family in ('node_filesystem_size_bytes', 'node_filesystem_files',
                                        'node_filesystem_readonly') else 1e-3
        else:
            continue
        compared += 1
        got = values.get(key)
        if got is None and family in FILESYSTEM:
            # A device mounted at several points is one series of the
            # monitor's, at the first of them in byte order.
            got = next((v for f, l, v in ours if f == key[0] and l.get('device') == labels['device']
                        and l.get('fstype') == labels['fstype']), None)
        if got is None or abs(got - expected) > tolerance * max(1, abs(expected)):
            missing.append(f'{family}{labels} {value}: {key[0]}{dict(key[1])} is {got}')
    for line in missing:
        print('missing or different:', line)
    print(f'{compared} values of node_exporter compared, {len(missing)} missing or different')
    return 1 if missing or compared == 0 else 0


if __name__ == '__main__':
    sys.exit(main())
