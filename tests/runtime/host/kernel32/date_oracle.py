# Reads FILETIME values (decimal, one a line) and prints the SYSTEMTIME fields python's datetime
# gives for each: year month weekday(0 = Sunday) day hour minute second milliseconds.
import datetime
import sys

epoch = datetime.datetime(1601, 1, 1)
for line in sys.stdin:
    filetime = int(line)
    moment = epoch + datetime.timedelta(microseconds=filetime // 10)
    milliseconds = (filetime // 10000) % 1000
    print(moment.year, moment.month, moment.isoweekday() % 7, moment.day, moment.hour,
          moment.minute, moment.second, milliseconds)
