// placeholder: the core layer's sources arrive here
