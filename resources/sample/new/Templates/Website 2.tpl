Template 2, build 689, with new colours.
