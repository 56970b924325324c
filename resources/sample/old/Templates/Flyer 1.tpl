Template 1, build 612.
