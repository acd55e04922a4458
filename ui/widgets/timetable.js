// Widget type 'timetable': not built yet.
